/*
 * Turns MissedRingsContent into the bytes of the missed-rings file and back. encodeMissedRings
 * writes each ring's panel, name, UTC time and snapshot under a format number. decodeMissedRings
 * checks that number first and then each ring, so what it returns can be saved straight back.
 */
#include "desk/MissedRingsFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace {
// Written by encode and required exactly by decode; any other value, older or newer, marks the
// file as damaged.
constexpr int FormatVersion = 1;
}

QByteArray encodeMissedRings(const MissedRingsContent& content) {
    QJsonArray rings;
    for (const MissedRing& r : content.rings) {
        // Times go out as ISO text in UTC with milliseconds, which decode's ISODateWithMs parse
        // reads back to the same millisecond.
        rings.append(QJsonObject{{"panel", r.panel},
                                 {"name", r.panelName},
                                 {"time", r.time.toUTC().toString(Qt::ISODateWithMs)},
                                 {"snapshot", r.snapshotPath}});
    }
    const QJsonObject root{{"format", FormatVersion}, {"unseen", content.unseen}, {"rings", rings}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

MissedRingsDecoded decodeMissedRings(const QByteArray& bytes, int capacity) {
    MissedRingsDecoded out;
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    // Unparsable bytes give no rings at all; damage carries the parser's message and byte offset.
    if (parseError.error != QJsonParseError::NoError) {
        out.damage =
            QStringLiteral("not JSON (%1 at byte %2)").arg(parseError.errorString()).arg(parseError.offset);
        return out;
    }
    // For a document that is not an object this gives an empty object, and the isObject test
    // rejects it.
    const QJsonObject root = doc.object();
    if (!doc.isObject() || root.value("format").toInt(-1) != FormatVersion ||
        !root.value("rings").isArray()) {
        // A newer format is set aside too rather than read halfway and written back older.
        out.damage = QStringLiteral("not a missed-rings list of format %1").arg(FormatVersion);
        return out;
    }
    int skipped = 0;
    for (const QJsonValue& v : root.value("rings").toArray()) {
        const QJsonObject o = v.toObject();
        MissedRing r;
        // Missing or mistyped fields become -1, an empty string or an invalid time; panel and time
        // are checked below, while a missing name or snapshot stays empty.
        r.panel = o.value("panel").toInt(-1);
        r.panelName = o.value("name").toString();
        r.time = QDateTime::fromString(o.value("time").toString(), Qt::ISODateWithMs).toUTC();
        r.snapshotPath = o.value("snapshot").toString();
        // Example: three entries, one of them with panel 4, give two rings and the damage text "1
        // ring(s) could not be read".
        if (!v.isObject() || r.panel < 0 || r.panel >= PanelCount || !r.time.isValid()) {
            ++skipped;
            continue;
        }
        out.content.rings.push_back(std::move(r));
    }
    if (skipped > 0) out.damage = QStringLiteral("%1 ring(s) could not be read").arg(skipped);
    auto& rings = out.content.rings;
    // Keeps the newest: with 120 rings and a capacity of 100, the first 20 are erased.
    if (static_cast<int>(rings.size()) > capacity) rings.erase(rings.begin(), rings.end() - capacity);
    // Held to the rings actually kept: 7 with 5 rings becomes 5, and a missing value counts as 0.
    out.content.unseen = std::clamp(root.value("unseen").toInt(0), 0, static_cast<int>(rings.size()));
    return out;
}
