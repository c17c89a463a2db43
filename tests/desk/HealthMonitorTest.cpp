// The desk's problems: one log line when one comes, changes or goes, none for
// a repeat; the order of importance; the shown texts in another language.
#include "desk/HealthMonitor.h"

#include <gtest/gtest.h>

namespace {

using Kind = HealthMonitor::Kind;

// Collects, in order, every line the monitor sends on logLine and counts its changed signals. It
// only hears signals sent after it is built, which is why the translation test builds it after its
// first setProblem.
struct Heard {
    QStringList log;
    int changes = 0;
    explicit Heard(HealthMonitor& m) {
        QObject::connect(&m, &HealthMonitor::logLine, [this](const QString& l) { log << l; });
        QObject::connect(&m, &HealthMonitor::changed, [this] { ++changes; });
    }
};

// One call into the monitor: set picks setProblem over clearProblem, and a clear step leaves
// reason empty. log holds exactly the lines this step alone must add. An empty log means the step
// must add no log line and must send no changed.
struct Step {
    bool set;
    Kind kind;
    const char* key;
    const char* reason;
    std::vector<const char*> log; // the lines this step adds
};
Step set(Kind k, const char* key, const char* reason, std::vector<const char*> log) {
    return {true, k, key, reason, std::move(log)};
}
Step clear(Kind k, const char* key, std::vector<const char*> log) {
    return {false, k, key, "", std::move(log)};
}

} // namespace

TEST(HealthMonitorTest, EachProblemIsLoggedOnceWhenItComesChangesOrGoes) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        QStringList shown; // afterwards, most important first
    };
    // Each case starts from an empty monitor. Its shown list fixes both which problems remain and
    // their order, without the "HEALTH: " prefix the log lines carry.
    const Case cases[] = {
        {"appears",
         {set(Kind::CallsUnavailable, "", "linphonec is not installed",
              {"HEALTH: Calls unavailable: linphonec is not installed"})},
         {"Calls unavailable: linphonec is not installed"}},
        {"the same reason again is no news",
         {set(Kind::LogNotWritten, "", "No space left on device",
              {"HEALTH: Log not written: No space left on device"}),
          set(Kind::LogNotWritten, "", "No space left on device", {})},
         {"Log not written: No space left on device"}},
        {"a new reason is one line",
         {set(Kind::CallsUnavailable, "", "port 5060 is taken",
              {"HEALTH: Calls unavailable: port 5060 is taken"}),
          set(Kind::CallsUnavailable, "", "registration refused",
              {"HEALTH: Calls unavailable: registration refused"})},
         {"Calls unavailable: registration refused"}},
        {"goes",
         {set(Kind::NoSoundDevice, "", "", {"HEALTH: No sound device: rings are silent"}),
          clear(Kind::NoSoundDevice, "", {"HEALTH: cleared: No sound device"}),
          clear(Kind::NoSoundDevice, "", {})},
         {}},
        {"clearing what is not there says nothing", {clear(Kind::CallsUnavailable, "", {})}, {}},
        {"folders and door phones are kept apart by their key",
         {set(Kind::RecordingFailed, "/media/usb/Record", "is a file, not a folder",
              {"HEALTH: Recording failed: /media/usb/Record: is a file, not a folder"}),
          set(Kind::RecordingFailed, "/srv/Snapshot", "does not answer",
              {"HEALTH: Recording failed: /srv/Snapshot: does not answer"}),
          set(Kind::DoorPhoneUnreachable, "2", "Gate", {"HEALTH: Door phone Gate does not answer"}),
          set(Kind::DoorPhoneUnreachable, "0", "Front", {"HEALTH: Door phone Front does not answer"}),
          clear(Kind::RecordingFailed, "/media/usb/Record",
                {"HEALTH: cleared: Recording failed: /media/usb/Record"}),
          clear(Kind::DoorPhoneUnreachable, "2", {"HEALTH: cleared: Door phone Gate does not answer"})},
         {"Recording failed: /srv/Snapshot: does not answer", "Door phone Front does not answer"}},
        {"ordered by importance, whatever came first",
         {set(Kind::DoorPhoneUnreachable, "1", "Back", {"HEALTH: Door phone Back does not answer"}),
          set(Kind::NoSoundDevice, "", "", {"HEALTH: No sound device: rings are silent"}),
          set(Kind::LogNotWritten, "", "Read-only file system",
              {"HEALTH: Log not written: Read-only file system"}),
          set(Kind::RecordingFailed, "/rec", "cannot be written: Permission denied",
              {"HEALTH: Recording failed: /rec: cannot be written: Permission denied"}),
          set(Kind::CallsUnavailable, "", "x", {"HEALTH: Calls unavailable: x"})},
         {"Calls unavailable: x", "Recording failed: /rec: cannot be written: Permission denied",
          "Log not written: Read-only file system", "No sound device: rings are silent",
          "Door phone Back does not answer"}},
        {"a place holder inside a folder's name stays as it is",
         {set(Kind::RecordingFailed, "/rec/%2%1", "gone", {"HEALTH: Recording failed: /rec/%2%1: gone"})},
         {"Recording failed: /rec/%2%1: gone"}},
    };
    for (const Case& c : cases) {
        // A fresh monitor and listener per case, so a problem left over from one case cannot
        // silence or reorder the next.
        HealthMonitor m;
        Heard heard(m);
        QStringList expectedLog;
        int expectedChanges = 0;
        // Checking after every step ties a missing or extra line to the step that caused it, not
        // just to the end of the case.
        for (const Step& s : c.steps) {
            if (s.set)
                m.setProblem(s.kind, QString::fromUtf8(s.key), QString::fromUtf8(s.reason));
            else
                m.clearProblem(s.kind, QString::fromUtf8(s.key));
            for (const char* l : s.log)
                expectedLog << QString::fromUtf8(l);
            // The test demands one changed for each step that logs and none for a silent one. For
            // example, repeating "No space left on device" adds no line, so the count stays at 1.
            expectedChanges += s.log.empty() ? 0 : 1;
            // Comparing the whole log, not only the new lines, also catches a line sent twice.
            EXPECT_EQ(heard.log, expectedLog) << c.name;
            EXPECT_EQ(heard.changes, expectedChanges) << c.name;
        }
        // The shown list must carry every kept problem's text. Keyed problems of one kind, such as
        // the two folders, appear as separate entries.
        EXPECT_EQ(m.shownTexts(), c.shown) << c.name;
        EXPECT_EQ(m.count(), c.shown.size()) << c.name;
        // summary must be the first, most important shown text. When nothing is shown, value(0)
        // yields an empty string, so an all-clear monitor must give an empty summary.
        EXPECT_EQ(m.summary(), c.shown.value(0)) << c.name;
    }
}

TEST(HealthMonitorTest, TheShapedSlotsFeedTheSameProblems) {
    HealthMonitor m;
    Heard heard(m);
    // A door phone with no name is shown by its index plus one: index 3 becomes "Door phone 4".
    m.setDoorPhoneReachable(3, "", false);
    m.setDoorPhoneReachable(1, "Yard", false);
    // Reporting the same door phone unreachable again must add no log line.
    m.setDoorPhoneReachable(1, "Yard", false);
    m.setSoundDevice(false);
    m.setRecordingFailed("/rec", "does not answer");
    m.clearRecordingFailed("/rec");
    // The cleared line repeats the problem's shown text, so the unnamed door phone is still called
    // "4" here.
    m.setDoorPhoneReachable(3, "", true);
    m.setSoundDevice(true);
    EXPECT_EQ(
        heard.log,
        QStringList({"HEALTH: Door phone 4 does not answer", "HEALTH: Door phone Yard does not answer",
                     "HEALTH: No sound device: rings are silent",
                     "HEALTH: Recording failed: /rec: does not answer",
                     "HEALTH: cleared: Recording failed: /rec",
                     "HEALTH: cleared: Door phone 4 does not answer", "HEALTH: cleared: No sound device"}));
    EXPECT_EQ(m.shownTexts(), QStringList({"Door phone Yard does not answer"}));
    // The door phone slot files its problem under the index as text, here "1", the same key
    // setProblem takes.
    EXPECT_TRUE(m.has(Kind::DoorPhoneUnreachable, "1"));
}

// The shown texts follow the console's language; the log stays in English,
// so that one log reads the same on every desk.
TEST(HealthMonitorTest, TranslatedTextsAreShownWhileTheLogStaysEnglish) {
    HealthMonitor m;
    m.setProblem(Kind::RecordingFailed, "/rec", "does not answer");
    // Listening starts only after the first problem, so the expected log below holds just the door
    // phone line.
    Heard heard(m);
    HealthMonitor::Texts czech;
    // In the recording template, %1 takes the folder and %2 the reason.
    czech.recordingFailed = QString::fromUtf8("Nahrávání selhalo: %1: %2");
    czech.doorPhoneUnreachable = QString::fromUtf8("Dveřní telefon %1 neodpovídá");
    m.setTexts(czech);
    // Changing the texts changes what is shown, so one changed is expected, with no log line.
    EXPECT_EQ(heard.changes, 1);
    EXPECT_EQ(m.summary(), QString::fromUtf8("Nahrávání selhalo: /rec: does not answer"));
    // Setting identical texts again must not send changed.
    m.setTexts(czech); // nothing shown changes
    EXPECT_EQ(heard.changes, 1);
    m.setDoorPhoneReachable(0, "Front", false);
    // Index 1, because a failed recording ranks above an unreachable door phone.
    EXPECT_EQ(m.shownTexts().value(1), QString::fromUtf8("Dveřní telefon Front neodpovídá"));
    EXPECT_EQ(heard.log, QStringList({"HEALTH: Door phone Front does not answer"}));
}
