/*
 * Keeps one Ring per panel index and turns start, taken or opened, and end into ringMissed.
 * ringStarted opens a ring, and callTaken or lockOpened mark it dealt with. ringEnded resets the
 * slot and reports the ring only if it was open and untouched. Every method ignores indices
 * outside 0 to PanelCount - 1.
 */
#include "desk/RingTracker.h"

RingTracker::RingTracker(QObject* parent) : QObject(parent) {}

void RingTracker::setPanelName(int panel, const QString& name) {
    if (valid(panel)) names_[static_cast<size_t>(panel)] = name;
}

void RingTracker::ringStarted(int panel) {
    if (!valid(panel)) return;
    Ring& r = rings_[static_cast<size_t>(panel)];
    if (r.ringing) return;
    r = Ring{true, false, QDateTime::currentDateTimeUtc()};
}

void RingTracker::callTaken(int panel) {
    if (valid(panel) && rings_[static_cast<size_t>(panel)].ringing)
        rings_[static_cast<size_t>(panel)].dealtWith = true;
}

void RingTracker::lockOpened(int panel) {
    if (valid(panel) && rings_[static_cast<size_t>(panel)].ringing)
        rings_[static_cast<size_t>(panel)].dealtWith = true;
}

void RingTracker::ringEnded(int panel, const QString& snapshotPath) {
    if (!valid(panel)) return;
    Ring& r = rings_[static_cast<size_t>(panel)];
    const Ring ended = r;
    // Reset before the signal, so a slot reacting to ringMissed finds the panel idle.
    r = Ring{};
    if (!ended.ringing || ended.dealtWith) return;
    emit ringMissed(MissedRing{panel, names_[static_cast<size_t>(panel)], ended.started, snapshotPath});
}
