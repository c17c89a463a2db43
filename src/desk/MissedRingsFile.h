#pragma once
#include "desk/MissedRing.h"

#include <QByteArray>
#include <QString>
#include <vector>

// The missed rings as they are kept on disk: a small JSON document,
//   {"format": 1, "unseen": 2, "rings": [{"panel": 0, "name": "Gate",
//    "time": "2026-12-13T19:34:06.120Z", "snapshot": "/path.JPG"}, ...]}
// oldest ring first. Pure: no file is touched here.
struct MissedRingsContent {
    std::vector<MissedRing> rings; // oldest first
    int unseen = 0;                // how many of the newest rings nobody has looked at
};

QByteArray encodeMissedRings(const MissedRingsContent& content);

// What a file's bytes gave. A damaged file still gives every ring that could be
// read (a ring with a panel out of range or no valid time is left out), and
// says what was wrong in damage; a sound file leaves damage empty. More rings
// than the list keeps are not damage: the newest are kept. unseen is held
// within 0 and the number of rings.
struct MissedRingsDecoded {
    MissedRingsContent content;
    QString damage;
};
MissedRingsDecoded decodeMissedRings(const QByteArray& bytes, int capacity);
