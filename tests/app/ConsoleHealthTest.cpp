// The health sign: what costs the desk rings, calls or recordings shows in the
// title bar and on the tray icon with its reason, in the console's language,
// is logged once as it comes and once as it goes, and clears itself.
#include "ConsoleTestSupport.h"
#include "app/Console.h"
#include "app/LanguageModule.h"
#include "app/Logger.h"
#include "app/MainWindow.h"
#include "app/MissedRingsDialog.h"
#include "app/SettingsStore.h"
#include "desk/HealthMonitor.h"
#include "desk/MissedRings.h"
#include "desk/ui/HealthSign.h"
#include "doorphone/Blackhole.h"
#include "doorphone/GuardPanel.h"
#include "lingo/LingoEngine.h"
#include "platform/Folders.h"
#include "sip/SipController.h"
#include "support/TestEnv.h"

#include <QListWidget>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using consoletest::logTexts;

size_t count(const std::string& text) {
    const auto lines = logTexts();
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), text));
}

class ConsoleHealth : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(::chdir(testenv::assetsDir().c_str()), 0); }
    void make(const std::string& moreLines = "") {
        consoletest::writeLoopbackConfig(moreLines);
        // Missed rings of the tests before would show on the tray too.
        std::remove((consoletest::dataFolder() + "missed-rings.json").c_str());
        console = std::make_unique<Console>();
        sign = console->window().healthSign();
    }
    std::unique_ptr<Console> console;
    HealthSign* sign = nullptr;
};

} // namespace

// The SIP side says calls are unavailable, then available again: the sign
// comes and goes with the reason, one log line each way, the tray says it too.
TEST_F(ConsoleHealth, CallsUnavailableShowAndClearWithOneLineEach) {
    make();
    EXPECT_TRUE(sign->isHidden());
    const std::string reason = "linphonec is not installed";
    emit console->sip().availabilityChanged(reason);
    emit console->sip().availabilityChanged(reason); // the same again says nothing new
    EXPECT_FALSE(sign->isHidden());
    EXPECT_EQ(sign->accessibleName().toStdString(), "Calls unavailable: " + reason);
    EXPECT_NE(console->window().trayIcon()->toolTip().indexOf("Calls unavailable: " +
                                                              QString::fromStdString(reason)),
              -1);
    EXPECT_EQ(count("HEALTH: Calls unavailable: " + reason), 1u);

    emit console->sip().availabilityChanged({});
    EXPECT_TRUE(sign->isHidden());
    EXPECT_EQ(console->window().trayIcon()->toolTip(), "VELNORA Manager");
    EXPECT_EQ(count("HEALTH: cleared: Calls unavailable"), 1u);
}

// The sign and the missed rings (counter, list) speak the console's language,
// to the eye and to a screen reader, and follow a switch.
TEST_F(ConsoleHealth, TheSignAndTheMissedRingsSpeakTheConsolesLanguage) {
    make();
    console->language().engine()->firstActivation();
    emit console->sip().availabilityChanged("linphonec is not installed");
    GuardPanel* door = console->window().panel(0);
    door->handleEventsChunk("[event]\r\nEVENT=\"CALL\"\r\nCALL=\"O\"\r\n");
    door->handleEventsChunk("[event]\r\nEVENT=\"CALL\"\r\nCALL=\"\"\r\n");
    QPushButton* counter = console->window().missedRingsCounter();
    MissedRingsDialog& list = console->missedRingsDialog();
    struct Case {
        const char* language;
        const char* sign;
        const char* missed;
    };
    const Case cases[] = {
        {"Čeština", "Hovory nejsou k dispozici: linphonec is not installed", "Zmeškaná zvonění"},
        {"Slovenčina", "Hovory nie sú k dispozícii: linphonec is not installed", "Zmeškané zvonenia"},
        {"EN", "Calls unavailable: linphonec is not installed", "Missed rings"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        console->language().engine()->translate(QString::fromUtf8(c.language));
        EXPECT_EQ(sign->accessibleName().toStdString(), c.sign);
        EXPECT_EQ(counter->accessibleName().toStdString(), std::string(c.missed) + ": 1");
        EXPECT_EQ(list.windowTitle().toStdString(), c.missed);
        EXPECT_EQ(list.list()->accessibleName().toStdString(), c.missed);
    }
}

// A recordings folder that cannot be made (a file stands where it should be)
// shows as a failed recording; once the way is clear, the sign clears itself.
TEST_F(ConsoleHealth, ARecordingsFolderThatCannotBeWrittenShowsUntilItCan) {
    const std::string base = testenv::makeTempDir();
    const std::string blocked = base + "/stick";
    testenv::writeFile(blocked, "not a folder");
    make("SaveToAVI=1\r\nAVIDirectory=" + blocked + "/Record\r\n");
    console->applyStartSettings();
    ASSERT_TRUE(testenv::waitUntil([&] { return console->health().count() == 1; }, 10000));
    EXPECT_EQ(sign->accessibleName().toStdString().rfind("Recording failed: " + blocked + "/Record: ", 0), 0u)
        << sign->accessibleName().toStdString();
    // The stick comes back: the watch looks again by itself.
    ASSERT_EQ(::unlink(blocked.c_str()), 0);
    ASSERT_TRUE(testenv::waitUntil([&] { return console->health().count() == 0; }, 15000));
    EXPECT_TRUE(sign->isHidden());
    EXPECT_TRUE(platform::directoryExists(blocked + "/Record")) << "made, as the settings dialog would";
}

// A log file that stops taking lines shows; when it takes them again, it clears.
TEST_F(ConsoleHealth, ALogThatCannotBeWrittenShowsUntilItCan) {
    make();
    emit console->logger().writeStateChanged(false, "No space left on device");
    EXPECT_EQ(sign->accessibleName().toStdString(), "Log not written: No space left on device");
    emit console->logger().writeStateChanged(true, {});
    EXPECT_TRUE(sign->isHidden());
}

// An enabled door phone that stops answering ping (a pulled cable) shows by
// its name once it has been silent a while; the others never do.
TEST_F(ConsoleHealth, AnEnabledDoorPhoneThatStopsAnsweringShows) {
    if (const std::string why = Blackhole::unavailableReason(); !why.empty()) GTEST_SKIP() << why;
    Blackhole cable("127.0.0.42");
    ASSERT_TRUE(cable.active());
    consoletest::writeLoopbackConfig();
    // Door phone 1 alone, behind the pulled cable.
    testenv::writeFile(consoletest::dataFolder() + "VELNORA_Manager.ini",
                       "[global]\r\nRemoteDoorPhoneIP1=127.0.0.42\r\nRemoteDoorVideoPort1=9\r\n"
                       "SipServerAdress=127.0.0.1\r\nSipProxyAdress=127.0.0.1\r\n");
    console = std::make_unique<Console>();
    sign = console->window().healthSign();
    console->unreachableAfterMs = 0;
    console->applyStartSettings();
    ASSERT_TRUE(
        testenv::waitUntil([&] { return consoletest::logged("HEALTH: Door phone").has_value(); }, 10000));
    EXPECT_TRUE(console->health().has(HealthMonitor::Kind::DoorPhoneUnreachable, "0"));
    for (const char* other : {"1", "2", "3"})
        EXPECT_FALSE(console->health().has(HealthMonitor::Kind::DoorPhoneUnreachable, other)) << other;
    EXPECT_NE(sign->accessibleDescription().indexOf("does not answer"), -1)
        << sign->accessibleDescription().toStdString();
}

// A ring that ends with nobody taking the call or opening a lock is missed:
// counted in the title bar and on the tray, listed with its door phone, kept
// for the next start; opening the list clears the count. A ring during which
// a lock was opened is not missed.
TEST_F(ConsoleHealth, AMissedRingIsCountedListedAndSeen) {
    make();
    GuardPanel* door = console->window().panel(0);
    const auto ring = [&] { door->handleEventsChunk("[event]\r\nEVENT=\"CALL\"\r\nCALL=\"O\"\r\n"); };
    const auto hangUp = [&] { door->handleEventsChunk("[event]\r\nEVENT=\"CALL\"\r\nCALL=\"\"\r\n"); };
    QPushButton* counter = console->window().missedRingsCounter();
    EXPECT_TRUE(counter->isHidden());

    ring();
    door->lock1ButtonClick();
    hangUp();
    EXPECT_EQ(console->missedRings().rings().size(), 0u) << "a lock was opened";

    ring();
    hangUp();
    ASSERT_EQ(console->missedRings().rings().size(), 1u);
    EXPECT_EQ(console->missedRings().rings()[0].panel, 0);
    EXPECT_FALSE(counter->isHidden());
    EXPECT_EQ(counter->text(), "1");
    EXPECT_EQ(counter->accessibleName(), "Missed rings: 1");
    EXPECT_NE(console->window().trayIcon()->toolTip().indexOf("Missed rings: 1"), -1);

    // The list opens from the counter and clears the count.
    counter->click();
    EXPECT_TRUE(console->missedRingsDialog().isVisible());
    EXPECT_EQ(console->missedRingsDialog().list()->count(), 1);
    EXPECT_NE(console->missedRingsDialog().list()->item(0)->text().indexOf("YOX1"), -1);
    EXPECT_TRUE(counter->isHidden());
    console->missedRingsDialog().close();

    // The next start still lists it.
    console.reset();
    console = std::make_unique<Console>();
    EXPECT_EQ(console->missedRings().rings().size(), 1u);
    EXPECT_EQ(console->missedRings().unseenCount(), 0);
}
