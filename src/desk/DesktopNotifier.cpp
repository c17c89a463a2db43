#include "desk/DesktopNotifier.h"

#include "desk/NotificationImage.h"

#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace {
const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
const QString DefaultAction = QStringLiteral("default");
// A hung service costs a notification, never the window thread; the wait is
// only how long a pending ring may hold back the next one.
constexpr int CallTimeoutMs = 10000;
// "critical": a ring stays on screen until the desk sees it, and gets through
// a do-not-disturb mode.
constexpr uchar UrgencyCritical = 2;
} // namespace

DesktopNotifier::DesktopNotifier(QObject* parent) : DesktopNotifier(QDBusConnection::sessionBus(), parent) {}

DesktopNotifier::DesktopNotifier(const QDBusConnection& bus, QObject* parent) : QObject(parent), bus_(bus) {
    qDBusRegisterMetaType<NotificationImage>();
    if (!bus_.isConnected()) return;
    // Signals of the name's owner only: ActionInvoked goes to every client of
    // the service, and numbers that are not ours are ignored below.
    bus_.connect(Service, Path, Interface, QStringLiteral("ActionInvoked"), this,
                 SLOT(onActionInvoked(uint, QString)));
    bus_.connect(Service, Path, Interface, QStringLiteral("NotificationClosed"), this,
                 SLOT(onNotificationClosed(uint, uint)));
}

void DesktopNotifier::ring(int panel, const QString& summary, const QString& body, const QImage& picture) {
    if (!valid(panel) || consoleActive_) return;
    if (!bus_.isConnected()) {
        const QString why = bus_.lastError().isValid() ? bus_.lastError().message() : QString();
        failed(why.isEmpty() ? QStringLiteral("no session bus")
                             : QStringLiteral("no session bus (%1)").arg(why));
        return;
    }
    PanelNotification& p = panels_[static_cast<size_t>(panel)];
    p.withdrawAfter = false;
    if (p.sending) {
        p.next = Notice{summary, body, picture};
        return;
    }
    send(panel, Notice{summary, body, picture});
}

void DesktopNotifier::send(int panel, const Notice& notice) {
    PanelNotification& p = panels_[static_cast<size_t>(panel)];
    QVariantMap hints{{QStringLiteral("urgency"), QVariant::fromValue(UrgencyCritical)},
                      {QStringLiteral("desktop-entry"), QString::fromLatin1(IconName)}};
    if (const auto image = toNotificationImage(notice.picture, PictureSide))
        hints.insert(QStringLiteral("image-data"), QVariant::fromValue(*image));
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    call << QString::fromLatin1(AppName) << p.id << QString::fromLatin1(IconName) << notice.summary
         << notice.body << QStringList{DefaultAction, actionText_} << hints << qint32(-1);
    p.sending = true;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, CallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, panel](QDBusPendingCallWatcher* w) { notifyAnswered(panel, w); });
}

void DesktopNotifier::notifyAnswered(int panel, QDBusPendingCallWatcher* watcher) {
    watcher->deleteLater();
    PanelNotification& p = panels_[static_cast<size_t>(panel)];
    p.sending = false;
    const QDBusPendingReply<uint> reply = *watcher;
    if (reply.isError()) {
        failed(QStringLiteral("the notification service did not take a notification (%1: %2)")
                   .arg(reply.error().name(), reply.error().message()));
    } else {
        saidUnavailable_ = false;
        const uint id = reply.value();
        if (p.id != 0 && p.id != id) ourIds_.remove(p.id); // replaced by the service under a new number
        p.id = id;
        if (id != 0) ourIds_.insert(id, panel);
    }
    if (p.next) {
        const Notice next = std::move(*p.next);
        p.next.reset();
        send(panel, next);
    } else if (p.withdrawAfter) {
        p.withdrawAfter = false;
        withdraw(panel);
    }
}

void DesktopNotifier::withdraw(int panel) {
    if (!valid(panel)) return;
    PanelNotification& p = panels_[static_cast<size_t>(panel)];
    p.next.reset();
    if (p.sending) {
        p.withdrawAfter = true;
        return;
    }
    if (p.id == 0) return;
    close(p.id);
    ourIds_.remove(p.id);
    p.id = 0;
}

void DesktopNotifier::close(uint id) {
    if (!bus_.isConnected()) return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("CloseNotification"));
    call << id;
    // Nothing waits for the answer: a notification that is gone already is as good.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, CallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, watcher, &QObject::deleteLater);
}

void DesktopNotifier::onActionInvoked(uint id, const QString& actionKey) {
    const auto it = ourIds_.constFind(id);
    if (it == ourIds_.constEnd() || actionKey != DefaultAction) return;
    emit activated(it.value());
}

void DesktopNotifier::onNotificationClosed(uint id, uint /*reason*/) {
    const auto it = ourIds_.constFind(id);
    if (it == ourIds_.constEnd()) return;
    PanelNotification& p = panels_[static_cast<size_t>(it.value())];
    if (p.id == id) p.id = 0; // the next ring makes a new one rather than replace a closed one
    ourIds_.erase(it);
}

void DesktopNotifier::failed(const QString& reason) {
    if (saidUnavailable_) return;
    saidUnavailable_ = true;
    emit unavailable(QStringLiteral("Desktop notifications are unavailable: %1").arg(reason));
}
