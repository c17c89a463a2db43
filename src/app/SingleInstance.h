#pragma once
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

// One console per user and data folder. Two consoles would fight over the SIP
// port and write through each other into one log, so a second start hands
// over to the running one (which comes to the front) and ends.
//
// Who runs is decided by lock files (created exclusively, so two starts at
// the same moment cannot both win; a lock left by a process that died is
// taken over): one in the data folder and one in the runtime folder. A
// console holds each of them it can make, and a start that finds either held
// by another hands over; so a full disk or a read-only home (no lock in the
// data folder) still leaves one console per user. The running console listens on a local socket
// whose name is made from the user and the data folder; a later start that
// finds the lock taken connects there, asks "show" and waits for "shown".
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        First,      // this process runs the console; the lock is held until it is destroyed
        HandedOver, // another console runs and confirmed that it came to the front
        Unanswered  // another console holds the lock but did not answer in time
    };

    // dataFolder: the console's data folder (the lock goes there). runtimeFolder:
    // where the socket goes ($XDG_RUNTIME_DIR), or empty for the system's default.
    SingleInstance(const QString& dataFolder, const QString& runtimeFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Decides this process's role, waiting at most timeoutMs for a running
    // console to answer. *error gets a reason when the console runs without the
    // hand-over (no lock file could be made, or no socket could be opened).
    Role claim(int timeoutMs, QString* error);

    QString serverName() const { return serverName_; }
    QString lockFileName() const { return lockFileName_; }
    QString runtimeLockFileName() const { return runtimeLockFileName_; }

signals:
    // On the running console: a later start asks to be shown. A receiver
    // connected directly has shown the window when "shown" is answered.
    void showRequested();

private:
    bool listen(QString* error);
    void answer(class QLocalSocket* socket);

    QString serverName_;
    QString lockFileName_;
    QString runtimeLockFileName_;
    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<QLockFile> runtimeLock_;
    QLocalServer* server_ = nullptr;
};
