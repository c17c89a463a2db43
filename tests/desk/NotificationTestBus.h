#pragma once
#include <QDBusConnection>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <memory>
#include <vector>

// A private D-Bus bus for one test: its own dbus-daemon, with no service
// files, so that no notification service of this machine is started on it.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when the daemon did not come up (the reason went to stderr).
    QString address() const { return address_; }
    // A connection of this test process to the bus, under a name of its own.
    QDBusConnection connect();

private:
    QProcess daemon_;
    QString address_;
    QStringList connections_;
};

// tests/desk/notification_server.py on a bus: the desktop's notification
// service as far as a client can tell, recording each call it takes.
class NotificationTestServer {
public:
    // hold: Notify calls are not answered until release().
    NotificationTestServer(const QString& busAddress, bool hold = false);
    ~NotificationTestServer();
    NotificationTestServer(const NotificationTestServer&) = delete;
    NotificationTestServer& operator=(const NotificationTestServer&) = delete;

    // True once the service owns its name on the bus.
    bool ready() const { return ready_; }
    // Everything recorded so far ("notify" and "close" records), in order.
    std::vector<QJsonObject> records(const QString& event);
    // Waits until there are at least n records of this kind.
    bool waitForRecords(const QString& event, size_t n);

    // The service's answers to a desk: a click on a notification's action, a dismissal.
    void invokeAction(uint id, const QString& key);
    void dismiss(uint id);
    void release();

private:
    void command(const QByteArray& line);
    void readLines();

    QProcess process_;
    bool ready_ = false;
    std::vector<QJsonObject> all_;
    int commandsDone_ = 0;
};
