#pragma once
#include "desk/MissedRing.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <array>

// Tells a missed ring from an answered one, from what a door phone's panel
// reports. A ring is missed when it ends while nobody took the call and no lock
// of that door phone was opened; either one, at any moment of the ring, means
// somebody dealt with the visitor. Reports from one door phone never settle a
// ring of another. A ring that ends without having started (the console came
// up during it, or the panel repeats its end) is not counted: the tracker only
// reports rings it saw begin, so none is counted twice.
class RingTracker : public QObject {
    Q_OBJECT
public:
    explicit RingTracker(QObject* parent = nullptr);

    // The name a missed ring of this door phone carries (the settings' caption).
    void setPanelName(int panel, const QString& name);

public slots:
    // Repeated starts during one ring are one ring, dated from the first.
    void ringStarted(int panel);
    void callTaken(int panel);
    void lockOpened(int panel);
    // snapshotPath: the picture the ring left, empty when none.
    void ringEnded(int panel, const QString& snapshotPath);

signals:
    void ringMissed(const MissedRing& ring);

private:
    struct Ring {
        bool ringing = false;
        bool dealtWith = false;
        QDateTime started;
    };
    static bool valid(int panel) { return panel >= 0 && panel < PanelCount; }

    std::array<Ring, PanelCount> rings_{};
    std::array<QString, PanelCount> names_{};
};
