#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <vector>

// What currently costs the desk rings, calls or recordings, each with a kind
// and a reason, so that the console can show it at a glance and log when it
// comes and goes. The parts that find a problem set it and clear it again; a
// part that keeps repeating the same problem (every retry of a failing folder,
// every ping of a silent door phone) changes nothing and logs nothing.
//
// Window thread only: it holds texts, no file or socket.
class HealthMonitor : public QObject {
    Q_OBJECT
public:
    // In the order of importance: the first one is what the console shows.
    enum class Kind {
        CallsUnavailable,     // reason: what the SIP side says
        RecordingFailed,      // key: the folder
        LogNotWritten,        // reason: why the log file could not be written
        NoSoundDevice,        // rings are silent
        DoorPhoneUnreachable, // key: the panel index, reason: the door phone's name
    };

    // The shown texts: %1 is the reason (for a recording, %1 the folder and
    // %2 the reason; for a door phone, %1 its name). The console passes its
    // language's translations; the log always uses the English ones.
    struct Texts {
        QString callsUnavailable = QStringLiteral("Calls unavailable: %1");
        QString recordingFailed = QStringLiteral("Recording failed: %1: %2");
        QString logNotWritten = QStringLiteral("Log not written: %1");
        QString noSoundDevice = QStringLiteral("No sound device: rings are silent");
        QString doorPhoneUnreachable = QStringLiteral("Door phone %1 does not answer");
    };

    struct Problem {
        Kind kind;
        QString key;
        QString reason;
        QString text; // as shown, in the console's language
    };

    explicit HealthMonitor(QObject* parent = nullptr);

    // Translations for the shown texts; changed() follows when a shown text changes.
    void setTexts(const Texts& texts);
    const Texts& texts() const { return texts_; }

    // Ordered by importance, then by key.
    const std::vector<Problem>& problems() const { return problems_; }
    // The shown texts of problems(), in the same order.
    QStringList shownTexts() const;
    // The most important problem's shown text; empty when all is well.
    QString summary() const;
    int count() const { return static_cast<int>(problems_.size()); }
    bool has(Kind kind, const QString& key = {}) const;

public slots:
    // A problem appears, or its reason changes. The same reason again does nothing.
    void setProblem(HealthMonitor::Kind kind, const QString& key, const QString& reason);
    // A problem is gone; nothing happens when it was not there.
    void clearProblem(HealthMonitor::Kind kind, const QString& key = {});

    // The same, shaped to be connected to the parts that find them.
    void setCallsUnavailable(const QString& reason) { setProblem(Kind::CallsUnavailable, {}, reason); }
    void clearCallsUnavailable() { clearProblem(Kind::CallsUnavailable); }
    void setRecordingFailed(const QString& folder, const QString& reason) {
        setProblem(Kind::RecordingFailed, folder, reason);
    }
    void clearRecordingFailed(const QString& folder) { clearProblem(Kind::RecordingFailed, folder); }
    void setLogNotWritten(const QString& reason) { setProblem(Kind::LogNotWritten, {}, reason); }
    void clearLogNotWritten() { clearProblem(Kind::LogNotWritten); }
    void setSoundDevice(bool present);
    // panel: 0 to 3; name: the door phone's name as the desk knows it.
    void setDoorPhoneReachable(int panel, const QString& name, bool reachable);

signals:
    // The set of problems, a reason or a shown text changed.
    void changed();
    // One line for the console's log when a problem appears, changes its reason or goes.
    void logLine(const QString& line);

private:
    static QString render(const Texts& texts, Kind kind, const QString& key, const QString& reason);
    static QString heading(Kind kind, const QString& key, const QString& reason); // English, for the log

    Texts texts_;
    std::vector<Problem> problems_;
};
