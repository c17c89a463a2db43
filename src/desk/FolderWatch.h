#pragma once
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace platform {
class Worker;
}

// Watches the folders the desk writes into (recordings, snapshots): whether
// each exists (a missing one is created, owner only, as the settings dialog
// does) and takes a new file. A folder on a removed stick or a dead network
// mount costs recordings without anybody noticing; this says so, and says
// again when it is back.
//
// Every look at the disk runs on a worker: a check of a dead mount may hang
// for minutes and must hold up nothing. check() only notes the request: while
// a folder's check runs, further requests for it become one more check after
// it (never a queue, never a wait). A check that has not answered within
// hangBound is reported failed ("does not answer") while it goes on; its own
// result follows when it comes. A failing folder is checked again every
// retryInterval, so the sign clears itself when the stick is plugged back.
// A folder that was fine is looked at every watchInterval too, lightly (it
// is there, a folder, open to this user, on a disk that is writable and not
// full; nothing is created or written), so a stick pulled or a disk filled
// while nobody records is said at once, not when the next call is lost. The
// retries that follow are full checks again: a folder that was only deleted
// is made again, one on a pulled stick cannot be.
//
// Results come on the window thread, one signal for every check.
class FolderWatch : public QObject {
    Q_OBJECT
public:
    struct Timings {
        std::chrono::milliseconds retryInterval{5000};
        std::chrono::milliseconds hangBound{10000};
        std::chrono::milliseconds watchInterval{5000};
    };
    // What a check does: the full one makes a missing folder and writes a
    // file; the light one only looks.
    enum class Look { Full, Light };
    // Less free space than this is a full disk: a recording would not fit.
    static constexpr qint64 LeastFreeBytes = 1 << 20;
    // Runs on the worker after a check looked at the disk and before its
    // result is handed over (tests hold a check there).
    struct TestHooks {
        std::function<void(const QString& folder)> checked;
    };

    explicit FolderWatch(QObject* parent = nullptr) : FolderWatch(Timings{}, parent) {}
    explicit FolderWatch(Timings timings, QObject* parent = nullptr);
    // Checks still running are handed to the program's reaper; their results are dropped.
    ~FolderWatch() override;

    // The check itself, as the worker runs it: nothing when the folder is
    // there (created if it was missing) and takes a file, else why not.
    static std::optional<QString> probe(const QString& folder, Look look = Look::Full);

    // A check of this folder is running.
    bool checking(const QString& folder) const;
    // The last result for this folder was a failure (it is checked again every retryInterval).
    bool failing(const QString& folder) const;

    void setTestHooks(TestHooks hooks) { testHooks_ = std::move(hooks); }

public slots:
    // Checks the folder now, or right after the check that is running.
    void check(const QString& folder);
    // Stops watching the folder (the desk chose another): no more retries, and
    // the result of a check on its way is dropped.
    void forget(const QString& folder);

signals:
    void folderOk(const QString& folder);
    void folderFailed(const QString& folder, const QString& reason);

private:
    struct Lane {
        std::unique_ptr<platform::Worker> worker; // the running check, or the finished one
        quint64 running = 0;                      // the running check's number, 0 when none
        bool again = false;                       // asked for while it ran
        bool failing = false;
        bool saidHung = false; // the running check was reported as not answering
    };
    void start(const QString& folder, Lane& lane, Look look = Look::Full);
    void finished(const QString& folder, quint64 number, const std::optional<QString>& failure);
    void hung(const QString& folder, quint64 number);
    void retryFailing();
    void lookAtHealthy();
    void updateTimers();

    Timings timings_;
    TestHooks testHooks_;
    std::map<QString, Lane> lanes_;
    quint64 nextNumber_ = 1;
    QTimer retry_;
    QTimer watch_;
};
