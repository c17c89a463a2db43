/*
 * Starts and stops the processes a desktop notification test needs. PrivateBus runs a dbus-daemon
 * from a config it writes into a temporary directory, and hands out named connections to that
 * daemon. NotificationTestServer runs the Python notification server with that bus as its session
 * bus, so a PrivateBus address must exist before the server is built. The server is driven over
 * pipes: commands go to its stdin, one per line. Each line it writes to stdout is either READY, a
 * JSON record of a call it took, or a JSON record whose event is done, which acknowledges a
 * command.
 */
#include "desk/NotificationTestBus.h"

#include "support/TestEnv.h"

#include <QJsonDocument>
#include <QProcessEnvironment>
#include <cstdio>

namespace {
// Shared by every PrivateBus in the process, so each connection name is unique. Qt's connectToBus
// returns the connection already open when a name is reused.
int connectionCount = 0;
}

PrivateBus::PrivateBus() {
    // The listen path in the config is built from this directory, so each bus gets a socket of its
    // own.
    const QString dir = QString::fromStdString(testenv::makeTempDir("bus"));
    const QString config = dir + "/bus.conf";
    testenv::writeFile(config.toStdString(), QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1/socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                                                 .arg(dir)
                                                 .toStdString());
    // --nofork keeps the daemon as this QProcess's own child, so terminate() reaches it.
    // --print-address makes its first stdout line the bus address.
    daemon_.setProgram(QStringLiteral("dbus-daemon"));
    daemon_.setArguments({"--config-file=" + config, "--nofork", "--print-address"});
    // Its complaints (it cannot raise its file limit in a namespace) only matter when it fails.
    daemon_.setProcessChannelMode(QProcess::SeparateChannels);
    daemon_.start();
    // The daemon prints its address once it listens.
    testenv::waitUntil([this] { return daemon_.canReadLine() || daemon_.state() == QProcess::NotRunning; },
                       10000);
    // Only a complete line counts. If the daemon exited or the 10 s passed first, address_ stays
    // empty and the daemon's stderr is printed.
    if (daemon_.canReadLine()) address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    if (address_.isEmpty())
        std::fprintf(stderr, "the private dbus-daemon did not come up: %s\n",
                     daemon_.readAllStandardError().constData());
}

PrivateBus::~PrivateBus() {
    // Each connection this bus handed out is dropped before the daemon is stopped.
    for (const QString& name : connections_)
        QDBusConnection::disconnectFromBus(name);
    daemon_.terminate();
    // The daemon is killed only after 5 s without exit; the second wait then reaps the killed
    // process.
    if (!daemon_.waitForFinished(5000)) daemon_.kill();
    daemon_.waitForFinished(5000);
}

QDBusConnection PrivateBus::connect() {
    const QString name = QStringLiteral("desk-test-%1").arg(++connectionCount);
    connections_ << name;
    return QDBusConnection::connectToBus(address_, name);
}

NotificationTestServer::NotificationTestServer(const QString& busAddress, bool hold) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Points the child at the private bus instead of the machine's session bus.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args{QStringLiteral(VN_SOURCE_DIR "/tests/desk/notification_server.py")};
    if (hold) args << QStringLiteral("--hold");
    // Debian's own python3, where python3-dbus and python3-gi are installed.
    process_.start(QStringLiteral("/usr/bin/python3"), args);
    // Connected after start(). Output already buffered by then is still read by the next
    // readLines() call.
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { readLines(); });
    testenv::waitUntil([this] { return ready_ || process_.state() == QProcess::NotRunning; }, 20000);
    if (!ready_) std::fprintf(stderr, "the notification test server did not come up\n");
}

NotificationTestServer::~NotificationTestServer() {
    process_.closeWriteChannel(); // the server ends when its input closes
    if (!process_.waitForFinished(5000)) process_.kill();
    process_.waitForFinished(5000);
}

void NotificationTestServer::readLines() {
    while (process_.canReadLine()) {
        const QByteArray line = process_.readLine().trimmed();
        // READY is never stored as a record; it only sets ready_.
        if (line == "READY") {
            ready_ = true;
            continue;
        }
        // A line that is not a JSON object gives an empty object, which is kept in all_ with an
        // empty event.
        const QJsonObject record = QJsonDocument::fromJson(line).object();
        if (record.value("event").toString() == "done")
            ++commandsDone_;
        else
            all_.push_back(record);
    }
}

std::vector<QJsonObject> NotificationTestServer::records(const QString& event) {
    // Drains pending stdout first, so the result is current even if no signal has been handled. It
    // returns copies filtered by event, in arrival order.
    readLines();
    std::vector<QJsonObject> some;
    for (const QJsonObject& r : all_)
        if (r.value("event").toString() == event) some.push_back(r);
    return some;
}

bool NotificationTestServer::waitForRecords(const QString& event, size_t n) {
    return testenv::waitUntil([&] { return records(event).size() >= n; }, 10000);
}

void NotificationTestServer::command(const QByteArray& line) {
    // Counting done records instead of matching replies means one command at a time. After 10 s
    // the call returns even without a done record.
    const int before = commandsDone_;
    process_.write(line + "\n");
    // The server says when it has acted, so that what the test does next comes after it.
    testenv::waitUntil(
        [&] {
            readLines();
            return commandsDone_ > before;
        },
        10000);
}

void NotificationTestServer::invokeAction(uint id, const QString& key) {
    command("invoke " + QByteArray::number(id) + " " + key.toUtf8());
}

void NotificationTestServer::dismiss(uint id) {
    // Sends the word closed, the id and a fixed reason value of 2.
    command("closed " + QByteArray::number(id) + " 2");
}

void NotificationTestServer::release() {
    command("release");
}
