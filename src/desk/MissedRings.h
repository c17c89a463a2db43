#pragma once
#include "desk/MissedRing.h"
#include "desk/MissedRingsFile.h"

#include <QObject>
#include <QString>
#include <vector>

// The list of missed rings the desk has not dealt with: the newest Capacity
// rings, kept in a file of the data folder so that a restart of the console
// loses none, and a count of those nobody has looked at yet (the badge).
//
// The file is replaced whole on each change (a temporary file beside it,
// flushed to disk, renamed over it; mode 0600, since it names visitors'
// pictures). A file that cannot be read or makes no sense is never written
// over: it is renamed to "<name>.bad" (or ".bad.2", ...) and said through
// logMessage; when even that fails, the list lives in memory only until the
// next start. A write that fails keeps every ring in memory and is said once;
// the next change writes them all again.
class MissedRings : public QObject {
    Q_OBJECT
public:
    static constexpr int Capacity = 100;
    static constexpr const char* FileName = "missed-rings.json";

    // dataFolder: the console's data folder; the file is FileName in it.
    explicit MissedRings(const QString& dataFolder, QObject* parent = nullptr);

    // Reads the file, once, after the signals are connected (what it finds
    // wrong is said through logMessage). A missing file is an empty list.
    void load();

    const std::vector<MissedRing>& rings() const { return content_.rings; } // oldest first
    int unseenCount() const { return content_.unseen; }
    QString filePath() const { return path_; }
    // False while changes are kept in memory only (the last write failed, or a
    // damaged file could not be set aside and so must not be written over).
    bool persisted() const { return !writeFailing_ && !keepOffDisk_; }

public slots:
    // A new missed ring (its time is kept in UTC); the oldest goes beyond Capacity.
    void add(const MissedRing& ring);
    // The desk opened the list: nothing is unseen any more.
    void markSeen();
    // The desk emptied the list.
    void clear();

signals:
    void changed();
    void countChanged(int unseen);
    // A line for the console's log: the file is damaged, set aside, or cannot be written.
    void logMessage(const QString& text);

private:
    void save();
    void setAside(const QString& why);

    QString path_;
    MissedRingsContent content_;
    bool writeFailing_ = false;
    bool keepOffDisk_ = false;
};
