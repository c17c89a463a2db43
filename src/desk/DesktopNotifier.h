#pragma once
#include "desk/MissedRing.h"

#include <QDBusConnection>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <array>
#include <optional>

class QDBusPendingCallWatcher;

// Tells the desktop that a door phone rings while the console is not the
// active window: a notification through the desktop's notification service
// (org.freedesktop.Notifications on the session bus) with the door phone's
// current picture, one per door phone (a new ring replaces the notification
// of the one before), and clicking it brings the console to the front.
//
// Every call is asynchronous: the window thread never waits for the bus.
// A ring that comes while the previous one's notification is still on its way
// is sent when that one's number is known, so that it replaces it; only the
// newest waits. Where no notification service runs (no session bus, nobody
// owning the name, an error) nothing else changes: unavailable() says so once,
// and again only after a notification has gone through in between.
class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr const char* AppName = "VELNORA Manager";
    static constexpr const char* IconName = "velnora-manager"; // as the desktop entry and icons are named
    static constexpr int PictureSide = 256;                    // the longer side of the picture sent, at most

    // On the session bus.
    explicit DesktopNotifier(QObject* parent = nullptr);
    // On another bus (a private one in tests).
    explicit DesktopNotifier(const QDBusConnection& bus, QObject* parent = nullptr);

    // The label of the action that brings the console to the front (most
    // desktops run it on a click and show no label).
    void setActionText(const QString& text) { actionText_ = text; }
    bool consoleActive() const { return consoleActive_; }

public slots:
    // Whether the console is the active window; while it is, rings are not announced.
    void setConsoleActive(bool active) { consoleActive_ = active; }
    // A ring of this door phone (0 to 3). summary and body are shown as given
    // (the caller translates them); picture may be null.
    void ring(int panel, const QString& summary, const QString& body, const QImage& picture);
    // Takes this door phone's notification away (the ring was dealt with).
    void withdraw(int panel);

signals:
    // The desk clicked the notification of this door phone: bring the console to the front.
    void activated(int panel);
    // Notifications cannot be shown; reason is a line for the log.
    void unavailable(const QString& reason);

private slots:
    void onActionInvoked(uint id, const QString& actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    struct Notice {
        QString summary;
        QString body;
        QImage picture;
    };
    struct PanelNotification {
        uint id = 0;                // the one on screen, 0 when none
        bool sending = false;       // a Notify is on its way
        std::optional<Notice> next; // the newest ring that waits for it
        bool withdrawAfter = false; // withdraw() came while it was on its way
    };
    void send(int panel, const Notice& notice);
    void notifyAnswered(int panel, QDBusPendingCallWatcher* watcher);
    void close(uint id);
    void failed(const QString& reason);
    static bool valid(int panel) { return panel >= 0 && panel < PanelCount; }

    QDBusConnection bus_;
    QString actionText_ = QStringLiteral("Show");
    bool consoleActive_ = false;
    bool saidUnavailable_ = false;
    std::array<PanelNotification, PanelCount> panels_{};
    QHash<uint, int> ourIds_; // every notification of ours still on screen -> its door phone
};
