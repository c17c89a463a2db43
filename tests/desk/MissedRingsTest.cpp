// Missed rings: which rings count, the list's bound, and its file through a
// restart, damage and a folder that cannot be written.
#include "desk/MissedRings.h"
#include "app/FilePermissions.h"
#include "desk/RingTracker.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// What a MissedRings said.
struct Heard {
    std::vector<int> counts;
    int changes = 0;
    QStringList log;
    explicit Heard(MissedRings& m) {
        QObject::connect(&m, &MissedRings::countChanged, [this](int n) { counts.push_back(n); });
        QObject::connect(&m, &MissedRings::changed, [this] { ++changes; });
        QObject::connect(&m, &MissedRings::logMessage, [this](const QString& line) { log << line; });
    }
    std::string logText() const { return log.join("\n").toStdString(); }
};

MissedRing ringOf(int panel, const QString& name, const QString& isoTime, const QString& snapshot = {}) {
    return MissedRing{panel, name, QDateTime::fromString(isoTime, Qt::ISODateWithMs), snapshot};
}

QString tempFolder(const char* prefix) {
    return QString::fromStdString(testenv::makeTempDir(prefix));
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    testenv::writeFile(path.toStdString(), bytes.toStdString());
}

unsigned modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

QStringList folderEntries(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

} // namespace

// Which rings the desk missed: a ring that ended while nobody took the call
// or opened a lock of that door phone. Letters: S start, T call taken,
// L lock opened, E end; the digit is the door phone.
TEST(RingTrackerTest, ARingIsMissedWhenItEndsWithNeitherCallTakenNorLockOpened) {
    struct Case {
        const char* name;
        std::vector<const char*> events;
        std::vector<int> missed; // the door phones of the missed rings, in the order they ended
    };
    const Case cases[] = {
        {"nobody answers", {"S0", "E0"}, {0}},
        {"call taken", {"S0", "T0", "E0"}, {}},
        {"lock opened", {"S1", "L1", "E1"}, {}},
        {"lock opened, then the call taken too", {"S1", "L1", "T1", "E1"}, {}},
        {"a lock of another door phone", {"S0", "L1", "E0"}, {0}},
        {"another door phone's call taken", {"S0", "S1", "T1", "E1", "E0"}, {0}},
        {"two door phones, both missed", {"S2", "S3", "E3", "E2"}, {3, 2}},
        {"a start repeated during the ring is one ring", {"S0", "S0", "E0"}, {0}},
        {"a start repeated after the call was taken", {"S0", "T0", "S0", "E0"}, {}},
        {"an end repeated is one ring", {"S0", "E0", "E0"}, {0}},
        {"an end never started (console came up mid-ring)", {"E2"}, {}},
        {"a call taken before the ring does not answer it", {"T0", "S0", "E0"}, {0}},
        {"a lock opened after the ring does not answer it", {"S0", "E0", "L0"}, {0}},
        {"answered, then a new ring missed", {"S0", "T0", "E0", "S0", "E0"}, {0}},
        {"missed, then a new ring answered", {"S3", "E3", "S3", "L3", "E3"}, {3}},
        {"door phones that do not exist", {"S4", "E4", "S9", "T9", "E9"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RingTracker tracker;
        tracker.setPanelName(0, "Gate");
        tracker.setPanelName(3, QString::fromUtf8("Dvůr"));
        std::vector<MissedRing> missed;
        QObject::connect(&tracker, &RingTracker::ringMissed,
                         [&](const MissedRing& r) { missed.push_back(r); });
        const QDateTime before = QDateTime::currentDateTimeUtc();
        for (const char* e : c.events) {
            const int panel = e[1] - '0';
            switch (e[0]) {
            case 'S':
                tracker.ringStarted(panel);
                break;
            case 'T':
                tracker.callTaken(panel);
                break;
            case 'L':
                tracker.lockOpened(panel);
                break;
            case 'E':
                tracker.ringEnded(panel, QStringLiteral("/snap/%1.JPG").arg(panel));
                break;
            }
        }
        const QDateTime after = QDateTime::currentDateTimeUtc();
        std::vector<int> panels;
        for (const MissedRing& r : missed) {
            panels.push_back(r.panel);
            EXPECT_EQ(r.snapshotPath, QStringLiteral("/snap/%1.JPG").arg(r.panel));
            EXPECT_EQ(r.panelName, r.panel == 0   ? "Gate"
                                   : r.panel == 3 ? QString::fromUtf8("Dvůr")
                                                  : QString());
            EXPECT_EQ(r.time.timeSpec(), Qt::UTC);
            EXPECT_TRUE(r.time >= before && r.time <= after);
        }
        EXPECT_EQ(panels, c.missed);
    }
}

// The console's wiring in small: the tracker feeds the list.
TEST(RingTrackerTest, AMissedRingLandsInTheListUnseen) {
    const QString folder = tempFolder("tracked");
    RingTracker tracker;
    MissedRings list(folder);
    QObject::connect(&tracker, &RingTracker::ringMissed, &list, &MissedRings::add);
    tracker.setPanelName(2, "Garage");
    tracker.ringStarted(2);
    tracker.ringEnded(2, QString());
    ASSERT_EQ(list.rings().size(), 1u);
    EXPECT_EQ(list.rings()[0].panelName, "Garage");
    EXPECT_TRUE(list.rings()[0].snapshotPath.isEmpty());
    EXPECT_EQ(list.unseenCount(), 1);
}

// What the desk missed survives a restart, as it was: names in any script,
// times to the millisecond (a local time comes back as the same instant in
// UTC), a ring without a picture, and how many nobody has looked at. The file
// is the user's alone and no temporary file is left beside it.
TEST(MissedRingsTest, TheListAndItsUnseenCountSurviveARestart) {
    const QString folder = tempFolder("roundtrip");
    const QDateTime prague(QDate(2026, 3, 29), QTime(1, 59, 58, 7), QTimeZone("Europe/Prague"));
    const std::vector<MissedRing> rings = {
        ringOf(0, "Gate", "2026-12-13T19:34:06.120Z", "/home/desk/Snapshot/Gate_2026-12-13 19-34-06.JPG"),
        MissedRing{3, QString::fromUtf8("Zadní vchod \"dvůr\" — 東"), prague, QString()},
        ringOf(1, "", "2027-01-01T00:00:00.000Z", "/tmp/a\nb.JPG"),
    };
    {
        MissedRings list(folder);
        list.load(); // no file yet: an empty list, and nothing to say
        Heard heard(list);
        list.add(rings[0]);
        list.markSeen();
        list.add(rings[1]);
        list.add(rings[2]);
        EXPECT_EQ(heard.counts, (std::vector<int>{1, 0, 1, 2}));
        EXPECT_EQ(heard.changes, 3);
        EXPECT_TRUE(heard.log.isEmpty()) << heard.logText();
        EXPECT_TRUE(list.persisted());
    }
    EXPECT_EQ(folderEntries(folder), QStringList{MissedRings::FileName});
    EXPECT_EQ(modeOf(folder + "/" + MissedRings::FileName), 0600u);

    MissedRings again(folder);
    Heard heard(again);
    again.load();
    ASSERT_EQ(again.rings().size(), 3u);
    for (size_t i = 0; i < rings.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(again.rings()[i].panel, rings[i].panel);
        EXPECT_EQ(again.rings()[i].panelName, rings[i].panelName);
        EXPECT_EQ(again.rings()[i].time, rings[i].time);
        EXPECT_EQ(again.rings()[i].time.timeSpec(), Qt::UTC);
        EXPECT_EQ(again.rings()[i].snapshotPath, rings[i].snapshotPath);
    }
    EXPECT_EQ(again.rings()[1].time.toString(Qt::ISODateWithMs), "2026-03-29T00:59:58.007Z");
    EXPECT_EQ(again.unseenCount(), 2);
    EXPECT_EQ(heard.counts, std::vector<int>{2});
    EXPECT_TRUE(heard.log.isEmpty()) << heard.logText();

    again.clear();
    MissedRings cleared(folder);
    cleared.load();
    EXPECT_TRUE(cleared.rings().empty());
    EXPECT_EQ(cleared.unseenCount(), 0);
}

// The list keeps the newest 100 rings, in memory and on disk.
TEST(MissedRingsTest, TheNewestHundredRingsAreKept) {
    const QString folder = tempFolder("cap");
    const QDateTime start = QDateTime::fromString("2026-12-01T08:00:00Z", Qt::ISODate);
    {
        MissedRings list(folder);
        for (int i = 0; i < 105; ++i)
            list.add(MissedRing{i % PanelCount, QStringLiteral("ring %1").arg(i), start.addSecs(60 * i),
                                QString()});
        ASSERT_EQ(list.rings().size(), size_t(MissedRings::Capacity));
        EXPECT_EQ(list.rings().front().panelName, "ring 5");
        EXPECT_EQ(list.rings().back().panelName, "ring 104");
        EXPECT_EQ(list.unseenCount(), MissedRings::Capacity);
    }
    MissedRings again(folder);
    again.load();
    ASSERT_EQ(again.rings().size(), size_t(MissedRings::Capacity));
    EXPECT_EQ(again.rings().front().panelName, "ring 5");
    EXPECT_EQ(again.rings().front().time, start.addSecs(60 * 5));
    EXPECT_EQ(again.unseenCount(), MissedRings::Capacity);

    // A file that holds more than the list keeps (written by hand, say) gives the newest.
    QByteArray many = R"({"format": 1, "unseen": 500, "rings": [)";
    for (int i = 0; i < 150; ++i)
        many +=
            QStringLiteral(R"(%1{"panel": 1, "name": "n%2", "time": "2026-12-01T08:00:00Z", "snapshot": ""})")
                .arg(i ? "," : "")
                .arg(i)
                .toUtf8();
    writeBytes(folder + "/" + MissedRings::FileName, many + "]}");
    MissedRings big(folder);
    Heard heard(big);
    big.load();
    ASSERT_EQ(big.rings().size(), size_t(MissedRings::Capacity));
    EXPECT_EQ(big.rings().front().panelName, "n50");
    EXPECT_EQ(big.unseenCount(), MissedRings::Capacity);
    EXPECT_TRUE(heard.log.isEmpty()) << heard.logText();
}

// A file that cannot be read or makes no sense is never written over: it is
// kept aside for a person to look at, the log says so, what could be read is
// kept, and new rings go into a sound file again.
TEST(MissedRingsTest, ADamagedFileIsKeptAsideAndSaid) {
    const QByteArray goodRing =
        R"({"panel": 2, "name": "Garage", "time": "2026-12-13T10:00:00.000Z", "snapshot": ""})";
    struct Case {
        const char* name;
        std::function<void(const QString& path)> make;
        size_t ringsKept;
        const char* said;
    };
    const Case cases[] = {
        {"not JSON", [](const QString& p) { writeBytes(p, "{\"format\": 1, \"rings\": [{\"pan"); }, 0,
         "not JSON"},
        {"empty", [](const QString& p) { writeBytes(p, ""); }, 0, "not JSON"},
        {"a newer format", [](const QString& p) { writeBytes(p, R"({"format": 2, "rings": []})"); }, 0,
         "format 1"},
        {"one ring of a door phone that does not exist, one sound",
         [&](const QString& p) {
             writeBytes(p, R"({"format": 1, "unseen": 2, "rings": [{"panel": 7, "name": "x", "time": )"
                           R"("2026-12-13T10:00:00Z"}, )" +
                               goodRing + "]}");
         },
         1, "1 ring(s) could not be read"},
        {"a ring without a time",
         [&](const QString& p) {
             writeBytes(p, R"({"format": 1, "rings": [)" + goodRing +
                               R"(, {"panel": 1, "time": "yesterday"}]})");
         },
         1, "1 ring(s) could not be read"},
        {"unreadable",
         [&](const QString& p) {
             writeBytes(p, R"({"format": 1, "rings": [)" + goodRing + "]}");
             ::chmod(QFile::encodeName(p).constData(), 0);
         },
         0, "cannot be read"},
        {"a folder in its place", [](const QString& p) { QDir().mkpath(p + "/inside"); }, 0,
         "cannot be read"},
        {"too large", [](const QString& p) { writeBytes(p, QByteArray(2 << 20, ' ')); }, 0, "too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = tempFolder("damaged");
        const QString path = folder + "/" + MissedRings::FileName;
        c.make(path);
        const bool isFolder = QFileInfo(path).isDir();
        const QByteArray original = isFolder ? QByteArray() : fileBytes(path);
        // An earlier damaged file is kept as well.
        writeBytes(path + ".bad", "an older damaged file");

        MissedRings list(folder);
        Heard heard(list);
        {
            ObeyFileModes asTheDesk;
            list.load();
        }
        EXPECT_EQ(list.rings().size(), c.ringsKept);
        EXPECT_LE(list.unseenCount(), int(c.ringsKept));
        ASSERT_EQ(heard.log.size(), 1) << heard.logText();
        EXPECT_TRUE(heard.log[0].contains(c.said)) << heard.logText();
        EXPECT_TRUE(heard.log[0].contains("kept aside as missed-rings.json.bad.2")) << heard.logText();
        EXPECT_EQ(fileBytes(path + ".bad"), "an older damaged file");
        if (isFolder) {
            EXPECT_TRUE(QFileInfo(path + ".bad.2/inside").isDir());
        } else {
            EXPECT_EQ(fileBytes(path + ".bad.2"), original);
        }

        list.add(ringOf(0, "Gate", "2026-12-13T11:00:00Z"));
        EXPECT_TRUE(list.persisted());
        MissedRings again(folder);
        again.load();
        EXPECT_EQ(again.rings().size(), c.ringsKept + 1);
        EXPECT_EQ(again.rings().back().panelName, "Gate");
        if (c.ringsKept) {
            EXPECT_EQ(again.rings().front().panelName, "Garage");
        }
    }
}

// A data folder the console cannot write (a full disk, a read-only home):
// the rings stay in memory, the log says so once, and once the folder can be
// written again every ring of the meantime reaches the file. A damaged file
// in such a folder cannot be set aside, so it is left exactly as it is.
TEST(MissedRingsTest, AFolderThatCannotBeWrittenKeepsTheRingsInMemory) {
    const QString folder = tempFolder("readonly");
    const QString path = folder + "/" + MissedRings::FileName;
    MissedRings list(folder);
    Heard heard(list);
    list.add(ringOf(0, "Gate", "2026-12-13T09:00:00Z"));
    const QByteArray saved = fileBytes(path);
    {
        ObeyFileModes asTheDesk;
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0500), 0);
        list.add(ringOf(1, "Back", "2026-12-13T09:01:00Z"));
        list.add(ringOf(2, "Garage", "2026-12-13T09:02:00Z"));
        list.markSeen();
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    }
    EXPECT_EQ(list.rings().size(), 3u);
    EXPECT_EQ(list.unseenCount(), 0);
    if (fileBytes(path) != saved) GTEST_SKIP() << "this machine writes into a 0500 folder";
    ASSERT_EQ(heard.log.size(), 1) << heard.logText();
    EXPECT_TRUE(heard.log[0].startsWith("Missed rings cannot be saved to " + path)) << heard.logText();
    EXPECT_TRUE(heard.log[0].contains("Permission denied")) << heard.logText();
    EXPECT_FALSE(list.persisted());
    EXPECT_EQ(folderEntries(folder), QStringList{MissedRings::FileName}) << "no temporary file left";

    list.add(ringOf(3, "Yard", "2026-12-13T09:03:00Z"));
    EXPECT_TRUE(list.persisted());
    ASSERT_EQ(heard.log.size(), 2) << heard.logText();
    EXPECT_TRUE(heard.log[1].contains("saved to " + path + " again")) << heard.logText();
    MissedRings again(folder);
    again.load();
    EXPECT_EQ(again.rings().size(), 4u);
    EXPECT_EQ(again.unseenCount(), 1);

    // Damaged, in a folder that cannot be written: left alone.
    writeBytes(path, "damaged beyond reading");
    MissedRings stuck(folder);
    Heard stuckHeard(stuck);
    {
        ObeyFileModes asTheDesk;
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0500), 0);
        stuck.load();
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    }
    ASSERT_EQ(stuckHeard.log.size(), 1) << stuckHeard.logText();
    EXPECT_TRUE(stuckHeard.log[0].contains("cannot be set aside")) << stuckHeard.logText();
    EXPECT_FALSE(stuck.persisted());
    stuck.add(ringOf(0, "Gate", "2026-12-13T12:00:00Z"));
    EXPECT_EQ(fileBytes(path), "damaged beyond reading");
    EXPECT_EQ(stuck.rings().size(), 1u);
}
