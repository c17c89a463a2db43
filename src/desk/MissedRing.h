#pragma once
#include <QDateTime>
#include <QMetaType>
#include <QString>

// One ring that ended while nobody at the desk took the call or opened a lock
// of that door phone.
struct MissedRing {
    int panel = 0;        // the door phone's index, 0 to 3
    QString panelName;    // the door phone's name when it rang
    QDateTime time;       // when the ring began, in UTC (toLocalTime() to show it)
    QString snapshotPath; // the picture taken at the ring; empty when none was

    bool operator==(const MissedRing&) const = default;
};

// Door phones are numbered 0 to PanelCount - 1 wherever a panel index travels.
inline constexpr int PanelCount = 4;

Q_DECLARE_METATYPE(MissedRing)
