#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QThread>
#include <unistd.h>

namespace {

constexpr char ShowRequest[] = "show\n";
constexpr char ShownAnswer[] = "shown\n";

// Socket names are limited to about 100 bytes, so the folder enters as a digest.
QString leafName(const QString& dataFolder) {
    const QString folder = QDir(dataFolder).absolutePath();
    const QByteArray digest =
        QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("velnora-manager-%1-%2").arg(::getuid()).arg(QString::fromLatin1(digest));
}

QString socketName(const QString& dataFolder, const QString& runtimeFolder) {
    const QString leaf = leafName(dataFolder);
    return runtimeFolder.isEmpty() ? leaf : runtimeFolder + '/' + leaf;
}

void neverStale(QLockFile& lock) {
    // Never stale by age: the running console may run for months. A lock whose
    // process is gone is still taken over (Qt checks the process it names, and
    // on Linux a lock that a live process holds cannot be removed).
    lock.setStaleLockTime(0);
}

} // namespace

SingleInstance::SingleInstance(const QString& dataFolder, const QString& runtimeFolder, QObject* parent)
    : QObject(parent), serverName_(socketName(dataFolder, runtimeFolder)),
      lockFileName_(dataFolder + QStringLiteral("/VELNORA_Manager.lock")),
      runtimeLockFileName_((runtimeFolder.isEmpty() ? QDir::tempPath() : runtimeFolder) + '/' +
                           leafName(dataFolder) + QStringLiteral(".lock")),
      lock_(std::make_unique<QLockFile>(lockFileName_)),
      runtimeLock_(std::make_unique<QLockFile>(runtimeLockFileName_)) {
    neverStale(*lock_);
    neverStale(*runtimeLock_);
}

SingleInstance::~SingleInstance() {
    if (server_) server_->close();
    lock_->unlock();
    runtimeLock_->unlock();
}

SingleInstance::Role SingleInstance::claim(int timeoutMs, QString* error) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // Each lock: taken, held by another console, or impossible to make here.
        const bool dataHeld = lock_->tryLock(0);
        const bool dataTaken = !dataHeld && lock_->error() == QLockFile::LockFailedError;
        bool runtimeHeld = false, runtimeTaken = false;
        if (!dataTaken) {
            runtimeHeld = runtimeLock_->tryLock(0);
            runtimeTaken = !runtimeHeld && runtimeLock_->error() == QLockFile::LockFailedError;
        }
        if (!dataTaken && !runtimeTaken) {
            if (dataHeld || runtimeHeld) {
                if (!dataHeld && error)
                    *error = QStringLiteral("cannot create the lock file %1; %2 decides alone")
                                 .arg(lockFileName_, runtimeLockFileName_);
                listen(error);
                return Role::First;
            }
            // Neither folder can be written: the console starts as before and
            // its log will say what is wrong with the folder.
            if (error)
                *error = QStringLiteral("cannot create the lock file %1 nor %2")
                             .arg(lockFileName_, runtimeLockFileName_);
            return Role::First;
        }
        // Another console holds one of them: this start is not the console.
        if (dataHeld) lock_->unlock();
        if (runtimeHeld) runtimeLock_->unlock();
        // Another console holds the lock; it may still be on its way to listening.
        QLocalSocket socket;
        socket.connectToServer(serverName_);
        const auto left = [&] { return std::max<qint64>(0, timeoutMs - clock.elapsed()); };
        if (socket.waitForConnected(static_cast<int>(left()))) {
            socket.write(ShowRequest);
            socket.waitForBytesWritten(static_cast<int>(left()));
            QByteArray reply;
            while (!reply.contains('\n') && socket.waitForReadyRead(static_cast<int>(left())))
                reply += socket.readAll();
            reply += socket.readAll();
            if (reply == ShownAnswer) return Role::HandedOver;
        }
        if (clock.elapsed() >= timeoutMs) return Role::Unanswered;
        // The holder has the lock but not yet its socket, or it is ending: ask again shortly.
        QThread::msleep(50);
    }
}

bool SingleInstance::listen(QString* error) {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left by a console that died; ours now, since we hold the lock.
    QLocalServer::removeServer(serverName_);
    if (!server_->listen(serverName_)) {
        if (error)
            *error = QStringLiteral("cannot listen on %1: %2").arg(serverName_, server_->errorString());
        delete server_;
        server_ = nullptr;
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { answer(socket); });
            if (socket->bytesAvailable() > 0) answer(socket);
        }
    });
    return true;
}

void SingleInstance::answer(QLocalSocket* socket) {
    if (!socket->canReadLine()) {
        // Anything but a short request line is not one of ours.
        if (socket->bytesAvailable() > 64) socket->abort();
        return;
    }
    const QByteArray line = socket->readLine(64);
    if (line != ShowRequest) {
        socket->abort();
        return;
    }
    emit showRequested();
    socket->write(ShownAnswer);
    socket->flush();
    socket->disconnectFromServer();
}
