/*
 * Keeps the current problems in a list sorted by (kind, key), each with its text rendered in the
 * current Texts. setProblem and clearProblem edit that list. Each change emits an English log line
 * and changed(). Repeating a problem with the same reason changes nothing. summary() shows the
 * first entry, the one with the smallest kind and key.
 */
#include "desk/HealthMonitor.h"

#include <algorithm>
#include <tuple>

namespace {

// Log lines are rendered from a default-constructed Texts, whatever texts the desk is shown.
const HealthMonitor::Texts English;
const QString LogPrefix = QStringLiteral("HEALTH: ");

} // namespace

HealthMonitor::HealthMonitor(QObject* parent) : QObject(parent) {}

void HealthMonitor::setTexts(const Texts& texts) {
    texts_ = texts;
    // changed() fires only if some shown text actually differs after re-rendering.
    bool shownChanged = false;
    for (Problem& p : problems_) {
        QString text = render(texts_, p.kind, p.key, p.reason);
        if (text == p.text) continue;
        p.text = std::move(text);
        shownChanged = true;
    }
    if (shownChanged) emit changed();
}

QStringList HealthMonitor::shownTexts() const {
    QStringList out;
    for (const Problem& p : problems_)
        out << p.text;
    return out;
}

QString HealthMonitor::summary() const {
    return problems_.empty() ? QString() : problems_.front().text;
}

bool HealthMonitor::has(Kind kind, const QString& key) const {
    return std::any_of(problems_.begin(), problems_.end(),
                       [&](const Problem& p) { return p.kind == kind && p.key == key; });
}

void HealthMonitor::setProblem(Kind kind, const QString& key, const QString& reason) {
    // The first one that is not more important: the place of this one, or this one itself.
    auto at = std::find_if(problems_.begin(), problems_.end(),
                           [&](const Problem& p) { return std::tie(kind, key) <= std::tie(p.kind, p.key); });
    if (at != problems_.end() && at->kind == kind && at->key == key) {
        // An unchanged reason produces no log line and no signal; a new reason is logged again.
        if (at->reason == reason) return;
        at->reason = reason;
        at->text = render(texts_, kind, key, reason);
    } else {
        problems_.insert(at, Problem{kind, key, reason, render(texts_, kind, key, reason)});
    }
    emit logLine(LogPrefix + render(English, kind, key, reason));
    emit changed();
}

void HealthMonitor::clearProblem(Kind kind, const QString& key) {
    auto at = std::find_if(problems_.begin(), problems_.end(),
                           [&](const Problem& p) { return p.kind == kind && p.key == key; });
    if (at == problems_.end()) return;
    // The line is built before the erase, because it needs the reason stored in the entry.
    const QString line = LogPrefix + QStringLiteral("cleared: ") + heading(kind, key, at->reason);
    problems_.erase(at);
    emit logLine(line);
    emit changed();
}

void HealthMonitor::setSoundDevice(bool present) {
    if (present)
        clearProblem(Kind::NoSoundDevice);
    else
        setProblem(Kind::NoSoundDevice, {}, {});
}

void HealthMonitor::setDoorPhoneReachable(int panel, const QString& name, bool reachable) {
    if (reachable)
        clearProblem(Kind::DoorPhoneUnreachable, QString::number(panel));
    else // a door phone without a name is known by its number on the desk
        setProblem(Kind::DoorPhoneUnreachable, QString::number(panel),
                   name.isEmpty() ? QString::number(panel + 1) : name);
}

QString HealthMonitor::render(const Texts& t, Kind kind, const QString& key, const QString& reason) {
    // arg() one at a time would read a %1 inside a folder's name as the next place.
    switch (kind) {
    case Kind::CallsUnavailable:
        return t.callsUnavailable.arg(reason);
    case Kind::RecordingFailed:
        return t.recordingFailed.arg(key, reason);
    case Kind::LogNotWritten:
        return t.logNotWritten.arg(reason);
    case Kind::NoSoundDevice:
        return t.noSoundDevice;
    case Kind::DoorPhoneUnreachable:
        return t.doorPhoneUnreachable.arg(reason);
    }
    // A kind outside those listed renders as an empty text.
    return {};
}

QString HealthMonitor::heading(Kind kind, const QString& key, const QString& reason) {
    switch (kind) {
    case Kind::CallsUnavailable:
        return QStringLiteral("Calls unavailable");
    case Kind::RecordingFailed:
        return QStringLiteral("Recording failed: %1").arg(key);
    case Kind::LogNotWritten:
        return QStringLiteral("Log not written");
    case Kind::NoSoundDevice:
        return QStringLiteral("No sound device");
    case Kind::DoorPhoneUnreachable:
        // A door phone's heading includes its name, so the full English text is used.
        return render(English, kind, key, reason);
    }
    return {};
}
