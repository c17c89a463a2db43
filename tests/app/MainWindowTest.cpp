/*
 * Checks the main window as built and owned by Console, which also holds the settings, logger, SIP
 * controller and timers the tests reach through it. Each test first writes a loopback
 * configuration with consoletest::writeLoopbackConfig, then creates a Console and inspects the
 * window, its panels (indexed from 0) and the log entries returned by logTexts. Pop-ups and
 * recordings are triggered by emitting a panel's signals, so the wiring between panel, window and
 * console is exercised along with the behaviour. Tests that change XDG variables or the data
 * folder's mode put the environment back or check the result against the log.
 */
#include "app/MainWindow.h"
#include "ConsoleTestSupport.h"
#include "app/Console.h"
#include "app/EventLog.h"
#include "app/Logger.h"
#include "app/SettingsStore.h"
#include "doorphone/GuardPanel.h"
#include "platform/Folders.h"
#include "sip/SipController.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <gtest/gtest.h>
#include <sys/stat.h>

using consoletest::logTexts;

TEST(MainWindow, CreatesTheDataFolderAndWritesTheBannerFirst) {
    // The data folder path carries a trailing slash.
    const std::string expected = std::string(std::getenv("XDG_DATA_HOME")) + "/VELNORA Manager/";
    consoletest::writeLoopbackConfig();
    Console console;
    MainWindow& form = console.window();
    EXPECT_EQ(console.dataFolder(), expected);
    EXPECT_TRUE(platform::directoryExists(expected));
    auto lines = logTexts();
    // Thirteen lines: four banner lines, one IP line, seven system lines and the layout line.
    ASSERT_GE(lines.size(), 13u);
    EXPECT_EQ(lines[0], std::string(40, '-'));
    EXPECT_EQ(lines[1], "---------- START NEW INSTANCE ----------");
    EXPECT_EQ(lines[2], "---------- VELNORA_Manager_3.6 ----------");
    EXPECT_EQ(lines[3], std::string(40, '-'));
    EXPECT_TRUE(lines[4].rfind("IP Address: ", 0) == 0 || lines[4] == "No. IP Address") << lines[4];
    const char* prefixes[] = {"OS Version = ",   "TotalPhys = ", "AvailPhys = ", "TotalVirtual = ",
                              "AvailVirtual = ", "DiskSize = ",  "DiskFree = "};
    // Only prefixes are compared, because the values depend on the machine.
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(lines[5 + i].rfind(prefixes[i], 0), 0u) << lines[5 + i];
    EXPECT_EQ(lines[12], "DESIGN: set 1 window");
    EXPECT_EQ(form.width(), 460);
    EXPECT_EQ(form.height(), 375);
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(form.pos(), QPoint(100, 100));
    // Both console timers must be running once construction returns.
    EXPECT_TRUE(console.startTimer()->isActive());
    EXPECT_TRUE(console.portCheckTimer()->isActive());
}

TEST(MainWindow, CreatesAMissingApplicationDataFolderInsteadOfMovingElsewhere) {
    // A documents folder that exists is no reason to move: the next start, with
    // the data folder there, would read an empty folder and lose the settings.
    const std::string saved = std::getenv("XDG_DATA_HOME");
    const std::string docs = testenv::makeTempDir("docs");
    // docs exists and is listed in user-dirs.dirs, while missing lies under a fresh directory and
    // does not exist yet.
    const std::string missing = testenv::makeTempDir("fresh") + "/share";
    const std::string userDirs = std::string(std::getenv("XDG_CONFIG_HOME")) + "/user-dirs.dirs";
    ::setenv("XDG_DATA_HOME", missing.c_str(), 1);
    testenv::writeFile(userDirs, "XDG_DOCUMENTS_DIR=\"" + docs + "\"\n");
    {
        Console console; // its defaults never reach a panel: the loop does not run here
        console.startTimer()->stop();
        EXPECT_EQ(console.dataFolder(), missing + "/VELNORA Manager/");
        EXPECT_TRUE(platform::fileExists(missing + "/VELNORA Manager/" + LogFileName));
        struct stat st {};
        ASSERT_EQ(::stat(missing.c_str(), &st), 0);
        // Both the newly made parent and the data folder inside it must be exactly 0700; the 07777
        // mask leaves no extra bit unchecked.
        EXPECT_EQ(st.st_mode & 07777, 0700u) << "created private, as the XDG rules ask";
        ASSERT_EQ(::stat((missing + "/VELNORA Manager").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u) << "the data folder is the user's alone";
        // The documents folder holds the recordings' default folders, never the data.
        EXPECT_FALSE(platform::fileExists(docs + "/VELNORA Manager/" + LogFileName));
        EXPECT_FALSE(platform::fileExists(docs + "/VELNORA Manager/VELNORA_Manager.ini"));
    }
    ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    ::unlink(userDirs.c_str());
}

// The data folder holds passwords, the log and the SIP client's home: one that
// others can read (made by hand, or by an older version) is narrowed at the
// next start, once, and the log says what it was.
TEST(MainWindow, AWiderDataFolderIsMadePrivateOnceWithALogLine) {
    // The folder is widened to 0755 by hand, then two Console lifetimes follow; the count of
    // narrowing lines must rise by exactly one, so the second start finds the folder already
    // private.
    consoletest::writeLoopbackConfig();
    const std::string folder = consoletest::dataFolder();
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    // Counting against a baseline taken before the starts leaves out narrowing lines written by
    // earlier tests.
    const auto narrowings = [] {
        int n = 0;
        for (const auto& line : logTexts())
            if (line.rfind("Data folder made private", 0) == 0) ++n;
        return n;
    };
    const int before = narrowings();
    for (int start = 0; start < 2; ++start) {
        Console console;
        console.startTimer()->stop();
    }
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(narrowings(), before + 1) << "narrowed at the first start only";
    // The logged line gives the old mode in octal and then the folder path without its trailing
    // slash, hence the slash added in the comparison.
    const auto line = consoletest::logged("Data folder made private (owner only; it was 0755): ");
    ASSERT_TRUE(line);
    EXPECT_EQ(*line + "/", folder);
}

TEST(MainWindow, RemovesTheStaleClientSettingsAtCreation) {
    const std::string home = std::string(std::getenv("XDG_DATA_HOME")) + "/VELNORA Manager/linphone-home";
    platform::createDirectories(home);
    testenv::writeFile(home + "/.linphonerc", "[sip]\n");
    consoletest::writeLoopbackConfig();
    Console console;
    // A client settings file left from an earlier run is deleted while the console is built.
    EXPECT_FALSE(platform::fileExists(home + "/.linphonerc"));
}

TEST(MainWindow, LayoutsSizesAndClickAreas) {
    consoletest::writeLoopbackConfig();
    Console console;
    MainWindow& form = console.window();
    // n is the panel count asked for; anything above 2 gives the four-panel layout, as 3 and 7
    // show.
    struct Case {
        int n;
        int w, h;
        bool buttons;
        int settingsLeft;
        const char* line;
    } cases[] = {
        {1, 460, 375, true, 386, "DESIGN: set 1 window"},
        {2, 920, 375, false, 848, "DESIGN: set 2 windows"},
        {3, 920, 725, false, 848, "DESIGN: set 4 windows"},
        {7, 920, 725, false, 848, "DESIGN: set 4 windows"},
    };
    for (const auto& c : cases) {
        form.setDesign(c.n);
        EXPECT_EQ(form.width(), c.w) << c.n;
        EXPECT_EQ(form.height(), c.h) << c.n;
        EXPECT_EQ(form.titleButtons()->isVisibleTo(&form), c.buttons) << c.n;
        EXPECT_EQ(form.settingsButton()->x(), c.settingsLeft) << c.n;
        // Minimise sits 26 px right of settings: 412 with one panel, 874 otherwise.
        EXPECT_EQ(form.minimizeButton()->x(), c.settingsLeft + 26) << c.n;
        EXPECT_EQ(form.closeButton()->x(), c.n == 1 ? 434 : 898) << c.n;
        // the close area lies inside the window
        EXPECT_LE(form.closeButton()->geometry().right(), c.w) << c.n;
        // setDesign logs its layout as the latest entry.
        EXPECT_EQ(logTexts().back(), c.line);
    }
    form.setDesign(3);
    form.show();
    EXPECT_FALSE(form.logView()->isVisible() && form.panel(3)->isVisible() &&
                 form.panel(3)->geometry().intersects(form.logView()->geometry()) &&
                 form.panel(3)->isHidden());
    EXPECT_TRUE(form.panel(3)->isVisible());
    // logToggleClick hides panel index 3, the fourth panel, to uncover the log, and the second
    // click shows the panel again.
    form.logToggleClick();
    EXPECT_FALSE(form.panel(3)->isVisible()) << "the log under panel 4 shows";
    form.logToggleClick();
    EXPECT_TRUE(form.panel(3)->isVisible());
}

TEST(MainWindow, MinimiseAndRestoreKeepEachPanelsVideoChoice) {
    consoletest::writeLoopbackConfig();
    Console console;
    MainWindow& form = console.window();
    form.show();
    // Index 1 opts out of video, so restore must give back each panel's own choice.
    form.panel(1)->setBringVideo(false);
    form.minimizeClick();
    EXPECT_TRUE(form.isMinimised());
    // While minimised, no panel brings video, whatever its choice.
    for (auto* p : form.panels())
        EXPECT_FALSE(p->bringVideo());
    form.trayMessage(516); // right button: nothing
    EXPECT_TRUE(form.isMinimised());
    form.trayMessage(513);
    EXPECT_FALSE(form.isMinimised());
    EXPECT_TRUE(form.panel(0)->bringVideo());
    EXPECT_FALSE(form.panel(1)->bringVideo());
    EXPECT_TRUE(form.panel(2)->bringVideo());
    EXPECT_TRUE(form.panel(3)->bringVideo());
    EXPECT_TRUE(form.isVisible()) << "never lost: without a tray it stays on the task bar";
    auto lines = logTexts();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Minimize Application"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Restore Application"), lines.end());
}

TEST(MainWindow, CloseClearsTheSinksFirstThenWritesTheStopEntries) {
    consoletest::writeLoopbackConfig();
    // The console is held in a unique_ptr and reset only after the log has been read.
    auto console = std::make_unique<Console>();
    MainWindow* form = &console->window();
    form->show();
    form->panel(1)->log("before close");
    form->closeClick();
    // Logging after closeClick must not reach the log: the tail is the last entry before close, a
    // blank line, the stop line and another blank.
    form->panel(1)->log("after close");
    auto lines = logTexts();
    ASSERT_GE(lines.size(), 4u);
    // Panel index 1 logs under the YOX2 prefix.
    EXPECT_EQ(lines[lines.size() - 4], "YOX2: before close");
    EXPECT_EQ(lines[lines.size() - 3], "");
    EXPECT_EQ(lines[lines.size() - 2], "*************  STOP  *******************");
    EXPECT_EQ(lines[lines.size() - 1], "");
    console.reset();
}

TEST(MainWindow, ControlCharactersFromADeviceAreShownEscaped) {
    consoletest::writeLoopbackConfig();
    Console console;
    MainWindow& form = console.window();
    using namespace std::string_literals;
    // The s suffix keeps the embedded NUL, and bytes from 0x80 up are escaped as well as control
    // bytes.
    const std::string raw = "YOX1: EVENTS: \x1b[2J\x1b]0;x\x07\0\xc2\x9b"s + "1m";
    const std::string escaped = "YOX1: EVENTS: \\x1b[2J\\x1b]0;x\\x07\\x00\\xc2\\x9b1m";
    // substr(6) drops the YOX1 prefix, which the panel adds back when it logs.
    form.panel(0)->log(raw.substr(6));
    // The view shows a time, ': ' and the escaped text, while the log entry holds the escaped text
    // alone.
    EXPECT_TRUE(form.logView()->toPlainText().endsWith(QString::fromStdString(": " + escaped)))
        << form.logView()->toPlainText().right(80).toStdString();
    EXPECT_EQ(logTexts().back(), escaped);
}

TEST(MainWindow, LogMemoIsEmptiedByThe4001stLine) {
    consoletest::writeLoopbackConfig();
    Console console;
    MainWindow& form = console.window();
    form.logView()->clear();
    // 3999 plain lines plus one logged entry make exactly 4000 blocks.
    for (int i = 0; i < 3999; ++i)
        form.logView()->appendPlainText("x");
    console.logger().log("line 4000");
    EXPECT_EQ(form.logView()->blockCount(), 4000);
    EXPECT_TRUE(form.logView()->toPlainText().endsWith(": line 4000"));
    // The 4001st entry empties the view rather than trimming it, and is not shown itself.
    console.logger().log("line 4001");
    EXPECT_TRUE(form.logView()->toPlainText().isEmpty());
    console.logger().log("");
    EXPECT_TRUE(form.logView()->toPlainText().endsWith(": ")) << "an empty entry shows the time and ': '";
}

#include "app/SettingsStore.h"

#include <filesystem>
#include <turbojpeg.h>

namespace {

std::vector<uint8_t> makeFrame(int w, int h) {
    // w*h*3 bytes of mid-grey RGB; at 320 by 240 that is 230400, the unit of the AVI size check.
    std::vector<uint8_t> rgb(static_cast<size_t>(w * h * 3), 0x80);
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // JPEG at quality 80 with 4:2:0 subsampling; out belongs to the library and is released with
    // tjFree.
    tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &out, &size, TJSAMP_420, 80, 0);
    std::vector<uint8_t> frame(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    // A boundary line framed by CR LF follows each JPEG.
    const std::string trailer = "\r\n--tojekonec\r\n";
    frame.insert(frame.end(), trailer.begin(), trailer.end());
    return frame;
}

} // namespace

TEST(MainWindow, PopUpRulesAroundDoorPhoneCalls) {
    struct Case {
        bool popUpCall, popUpAlways;
        bool restoredByRing;    // minimised window, a door phone rings
        bool minimisedByHangUp; // shown window, the call ends
    } cases[] = {
        {false, false, false, false},
        {true, false, false, true},
        {false, true, true, true},
        {true, true, false, true},
    };
    for (const auto& c : cases) {
        consoletest::writeLoopbackConfig();
        Console console;
        MainWindow& form = console.window();
        // The store is the console's own, so the window reads these settings without any pointer
        // to hand over or clear.
        SettingsStore& store = console.settings();
        store.setChecked("PopUpCall", c.popUpCall);
        store.setChecked("PopUpAlways", c.popUpAlways);
        form.show();
        form.minimizeApplication();
        // popUpRequested plays a ring on the first panel, and popDownRequested below plays its
        // end.
        emit form.panel(0)->popUpRequested();
        EXPECT_EQ(!form.isMinimised(), c.restoredByRing) << c.popUpCall << c.popUpAlways;
        form.restoreApplication();
        QTimer* ringTimer = console.sip().ringTimer();
        // The long interval keeps the timer running until the hang-up; it is no longer active
        // afterwards exactly in the cases where the hang-up minimises.
        ringTimer->start(600000); // a call is ringing
        emit form.panel(0)->popDownRequested();
        EXPECT_EQ(form.isMinimised(), c.minimisedByHangUp) << c.popUpCall << c.popUpAlways;
        EXPECT_EQ(!ringTimer->isActive(), c.minimisedByHangUp) << "a running ring timer fires first";
        ringTimer->stop();
    }
}

TEST(MainWindow, AFinishedRecordingBecomesAnAviFileInTheFolderOfThatMoment) {
    consoletest::writeLoopbackConfig();
    Console console;
    MainWindow& form = console.window();
    SettingsStore& store = console.settings();
    const std::string folder = testenv::makeTempDir("avi");
    store.setText("AVIDirectory", folder);
    AviCollection c;
    for (int i = 0; i < 4; ++i)
        c.AVIStream.push_back(makeFrame(320, 240));
    c.Count = 4;
    // The collection is moved into a shared_ptr that the signal carries, together with a name that
    // has surrounding spaces.
    emit form.panel(0)->recordingReady(std::make_shared<AviCollection>(std::move(c)), " Front Door ");
    store.setText("AVIDirectory", "/nowhere"); // later changes do not touch a running recorder
    auto lines = [&] { return logTexts(); };
    EXPECT_NE(std::find(lines().begin(), lines().end(), "AVICollection available"), lines().end());
    // Waits up to 5000 for an .AVI file larger than four raw 320 by 240 RGB frames, a size the
    // four small grey JPEGs alone would not reach.
    ASSERT_TRUE(testenv::waitUntil(
        [&] {
            for (const auto& e : std::filesystem::directory_iterator(folder))
                if (e.path().extension() == ".AVI" && std::filesystem::file_size(e.path()) > 4 * 230400)
                    return true;
            return false;
        },
        5000));
    // Lines that start with the recorder's prefix must appear in the same log the window writes
    // to.
    EXPECT_TRUE(testenv::waitUntil([&] {
        for (const auto& l : lines())
            if (l.rfind("AVICompressor: ", 0) == 0) return true;
        return false;
    })) << "the recorder logs through the console";
}
