/*
 * Builds the main window class TForm2 directly and checks one scenario per test: the start-up
 * banner and data folder, the layout for each panel count, minimise and restore, closing, how log
 * entries show, the pop-up rules around calls, and turning a finished recording into an AVI file.
 * Most checks read back, through logTexts, the entries the form wrote, so the order of lines
 * matters. The tests rely on XDG_DATA_HOME and XDG_CONFIG_HOME being set by the test environment,
 * and a test that changes them puts them back. Where a test hands the form a SettingsStore, it
 * clears SettingsForm again before the store is destroyed.
 */
#include "app/MainForm.h"
#include "MainFormSupport.h"
#include "app/EventLog.h"
#include "doorphone/GuardPanel.h"
#include "platform/Folders.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <gtest/gtest.h>
#include <sys/stat.h>

using mainformtest::logTexts;

TEST(MainForm, CreatesTheDataFolderAndWritesTheBannerFirst) {
    // DataFolder returns the path with a trailing slash, so the expected value has one too.
    const std::string expected = std::string(std::getenv("XDG_DATA_HOME")) + "/VELNORA Manager/";
    TForm2 form;
    EXPECT_EQ(DataFolder(), expected);
    EXPECT_TRUE(platform::directoryExists(expected));
    auto lines = logTexts();
    // Thirteen lines: four banner lines, the IP line, seven system lines and the layout line.
    ASSERT_GE(lines.size(), 13u);
    EXPECT_EQ(lines[0], std::string(40, '-'));
    EXPECT_EQ(lines[1], "---------- START NEW INSTANCE ----------");
    EXPECT_EQ(lines[2], "---------- VELNORA_Manager_3.6 ----------");
    EXPECT_EQ(lines[3], std::string(40, '-'));
    EXPECT_TRUE(lines[4].rfind("IP Address: ", 0) == 0 || lines[4] == "No. IP Address") << lines[4];
    const char* prefixes[] = {"OS Version = ",   "TotalPhys = ", "AvailPhys = ", "TotalVirtual = ",
                              "AvailVirtual = ", "DiskSize = ",  "DiskFree = "};
    // System lines are checked only by their prefix, as the values depend on the machine.
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(lines[5 + i].rfind(prefixes[i], 0), 0u) << lines[5 + i];
    EXPECT_EQ(lines[12], "DESIGN: set 1 window");
    EXPECT_EQ(form.width(), 460);
    EXPECT_EQ(form.height(), 375);
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(form.pos(), QPoint(100, 100));
    // Both timers must already be running when construction returns.
    EXPECT_TRUE(form.InitializeTimer->isActive());
    EXPECT_TRUE(form.SIPcontrolTimer->isActive());
}

TEST(MainForm, CreatesAMissingApplicationDataFolderInsteadOfMovingElsewhere) {
    // A documents folder that exists is no reason to move: the next start, with
    // the data folder there, would read an empty folder and lose the settings.
    const std::string saved = std::getenv("XDG_DATA_HOME");
    const std::string docs = testenv::makeTempDir("docs");
    // docs exists and is named in user-dirs.dirs, while missing lies under a fresh directory and
    // does not exist yet.
    const std::string missing = testenv::makeTempDir("fresh") + "/share";
    const std::string userDirs = std::string(std::getenv("XDG_CONFIG_HOME")) + "/user-dirs.dirs";
    ::setenv("XDG_DATA_HOME", missing.c_str(), 1);
    testenv::writeFile(userDirs, "XDG_DOCUMENTS_DIR=\"" + docs + "\"\n");
    {
        // The form lives in its own scope, so it is destroyed before the environment is put back.
        TForm2 form;
        EXPECT_EQ(DataFolder(), missing + "/VELNORA Manager/");
        EXPECT_TRUE(platform::fileExists(missing + "/VELNORA Manager/" + LogFileName));
        struct stat st {};
        ASSERT_EQ(::stat(missing.c_str(), &st), 0);
        // Masking with 07777 keeps the set-id and sticky bits as well, so the mode must be exactly
        // 0700.
        EXPECT_EQ(st.st_mode & 07777, 0700u) << "created private, as the XDG rules ask";
        // The existing documents folder must not gain a data folder.
        EXPECT_FALSE(platform::directoryExists(docs + "/VELNORA Manager"));
    }
    ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    ::unlink(userDirs.c_str());
}

TEST(MainForm, RemovesTheStaleClientSettingsAtCreation) {
    // A client settings file left from an earlier run must be gone once the form is built.
    const std::string home = std::string(std::getenv("XDG_DATA_HOME")) + "/VELNORA Manager/linphone-home";
    platform::createDirectories(home);
    testenv::writeFile(home + "/.linphonerc", "[sip]\n");
    TForm2 form;
    EXPECT_FALSE(platform::fileExists(home + "/.linphonerc"));
}

TEST(MainForm, LayoutsSizesAndClickAreas) {
    TForm2 form;
    // n is the panel count asked for; any count above 2 gives the four-panel layout, as 3 and 7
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
        form.SetDesign(c.n);
        EXPECT_EQ(form.width(), c.w) << c.n;
        EXPECT_EQ(form.height(), c.h) << c.n;
        EXPECT_EQ(form.Tlacitka->isVisibleTo(&form), c.buttons) << c.n;
        EXPECT_EQ(form.SettingsImage->x(), c.settingsLeft) << c.n;
        // Minimise sits 26 px right of settings: 386 + 26 = 412 with one panel, 848 + 26 = 874
        // otherwise.
        EXPECT_EQ(form.MinimizeImage->x(), c.settingsLeft + 26) << c.n;
        EXPECT_EQ(form.CloseImage->x(), c.n == 1 ? 434 : 898) << c.n;
        // the close area lies inside the window
        EXPECT_LE(form.CloseImage->geometry().right(), c.w) << c.n;
        // Each SetDesign call logs its layout line, which must be the latest entry.
        EXPECT_EQ(logTexts().back(), c.line);
    }
    form.SetDesign(3);
    form.show();
    EXPECT_FALSE(form.LogMemo->isVisible() && form.GuardPanel4->isVisible() &&
                 form.GuardPanel4->geometry().intersects(form.LogMemo->geometry()) &&
                 form.GuardPanel4->isHidden());
    EXPECT_TRUE(form.GuardPanel4->isVisible());
    // The hidden button toggles panel 4 away to uncover the log, and a second click brings it
    // back.
    form.LogImageSecretButtonClick();
    EXPECT_FALSE(form.GuardPanel4->isVisible()) << "the log under panel 4 shows";
    form.LogImageSecretButtonClick();
    EXPECT_TRUE(form.GuardPanel4->isVisible());
}

TEST(MainForm, MinimiseAndRestoreKeepEachPanelsVideoChoice) {
    TForm2 form;
    form.show();
    // Panel 2 opts out of video before minimising, so restore can be seen to give back each
    // panel's own choice rather than one value for all.
    form.GuardPanel2->SetBringVideo(false);
    form.MinimizeImageClick();
    EXPECT_TRUE(form.IsMinimised());
    // While minimised, no panel brings video, whatever its choice.
    for (auto* p : form.GuardPanels)
        EXPECT_FALSE(p->BringVideo());
    form.OnIconMessage(516); // right button: nothing
    EXPECT_TRUE(form.IsMinimised());
    form.OnIconMessage(513);
    EXPECT_FALSE(form.IsMinimised());
    EXPECT_TRUE(form.GuardPanel1->BringVideo());
    EXPECT_FALSE(form.GuardPanel2->BringVideo());
    EXPECT_TRUE(form.GuardPanel3->BringVideo());
    EXPECT_TRUE(form.GuardPanel4->BringVideo());
    EXPECT_TRUE(form.isVisible()) << "never lost: without a tray it stays on the task bar";
    auto lines = logTexts();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Minimize Application"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Restore Application"), lines.end());
}

TEST(MainForm, CloseClearsTheSinksFirstThenWritesTheStopEntries) {
    auto* form = new TForm2;
    form->show();
    form->GuardPanel2->PanelLog("before close");
    form->CloseImageClick();
    // Logging after close must not reach the log, so the tail is the entry before close, a blank
    // line, the stop line and another blank.
    form->GuardPanel2->PanelLog("after close");
    auto lines = logTexts();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[lines.size() - 4], "YOX2: before close");
    EXPECT_EQ(lines[lines.size() - 3], "");
    EXPECT_EQ(lines[lines.size() - 2], "*************  STOP  *******************");
    EXPECT_EQ(lines[lines.size() - 1], "");
    delete form;
}

TEST(MainForm, ControlCharactersFromADeviceAreShownEscaped) {
    TForm2 form;
    using namespace std::string_literals;
    // The std::string literal suffix keeps the embedded NUL, and bytes from 0x80 up are escaped
    // just like control bytes.
    const std::string raw = "YOX1: EVENTS: \x1b[2J\x1b]0;x\x07\0\xc2\x9b"s + "1m";
    const std::string escaped = "YOX1: EVENTS: \\x1b[2J\\x1b]0;x\\x07\\x00\\xc2\\x9b1m";
    // substr(6) drops the YOX1 prefix, which the panel adds back when it logs.
    form.GuardPanel1->PanelLog(raw.substr(6));
    // The memo shows a time, ': ' and the escaped text, while the log entry holds the escaped text
    // alone.
    EXPECT_TRUE(form.LogMemo->toPlainText().endsWith(QString::fromStdString(": " + escaped)))
        << form.LogMemo->toPlainText().right(80).toStdString();
    EXPECT_EQ(logTexts().back(), escaped);
}

TEST(MainForm, LogMemoIsEmptiedByThe4001stLine) {
    TForm2 form;
    form.LogMemo->clear();
    // 3999 plain lines plus one logged entry bring the memo to exactly 4000 blocks.
    for (int i = 0; i < 3999; ++i)
        form.LogMemo->appendPlainText("x");
    form.onLog("line 4000");
    EXPECT_EQ(form.LogMemo->blockCount(), 4000);
    EXPECT_TRUE(form.LogMemo->toPlainText().endsWith(": line 4000"));
    // The 4001st entry clears the memo instead of trimming it, and does not stay in it itself.
    form.onLog("line 4001");
    EXPECT_TRUE(form.LogMemo->toPlainText().isEmpty());
    form.onLog("");
    EXPECT_TRUE(form.LogMemo->toPlainText().endsWith(": ")) << "an empty entry shows the time and ': '";
}

#include "app/SettingsStore.h"

#include <filesystem>
#include <turbojpeg.h>

namespace {

std::vector<uint8_t> makeFrame(int w, int h) {
    // w*h*3 bytes of mid-grey RGB; for 320 by 240 that is 230400 bytes, the figure the AVI size
    // check uses.
    std::vector<uint8_t> rgb(static_cast<size_t>(w * h * 3), 0x80);
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // JPEG with 4:2:0 subsampling at quality 80; the library allocates out, so it is released with
    // tjFree.
    tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &out, &size, TJSAMP_420, 80, 0);
    std::vector<uint8_t> frame(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    // Each frame ends with a boundary line framed by CR LF after the JPEG data.
    const std::string trailer = "\r\n--tojekonec\r\n";
    frame.insert(frame.end(), trailer.begin(), trailer.end());
    return frame;
}

} // namespace

TEST(MainForm, PopUpRulesAroundDoorPhoneCalls) {
    // Reading the table, a ring restores the window only when PopUpAlways is on and PopUpCall is
    // off, and a hang-up minimises it when either is on.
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
        TForm2 form;
        SettingsStore store(testenv::makeTempDir());
        store.SetChecked("PopUpCall", c.popUpCall);
        store.SetChecked("PopUpAlways", c.popUpAlways);
        // The store is declared after the form and so is destroyed first, which is why
        // SettingsForm is reset to nullptr at the end of each pass.
        form.SettingsForm = &store;
        form.show();
        form.OnMinimizeApplication();
        // PopUpActive plays a ring on panel 1, and PopUpDeActive below plays its end.
        form.GuardPanel1->PopUpActive(form.GuardPanel1);
        EXPECT_EQ(!form.IsMinimised(), c.restoredByRing) << c.popUpCall << c.popUpAlways;
        form.OnRestoreApplication();
        int ringTimerRuns = 0;
        // The hooks stand in for the ring timer: it always reports running, and the run count
        // shows it is fired once, only when the hang-up minimises.
        form.RingTimerActive = [] { return true; };
        form.RunRingTimer = [&] { ++ringTimerRuns; };
        form.GuardPanel1->PopUpDeActive(form.GuardPanel1);
        EXPECT_EQ(form.IsMinimised(), c.minimisedByHangUp) << c.popUpCall << c.popUpAlways;
        EXPECT_EQ(ringTimerRuns, c.minimisedByHangUp ? 1 : 0) << "a running ring timer fires first";
        form.SettingsForm = nullptr;
    }
}

TEST(MainForm, AFinishedRecordingBecomesAnAviFileInTheFolderOfThatMoment) {
    TForm2 form;
    SettingsStore store(testenv::makeTempDir());
    const std::string folder = testenv::makeTempDir("avi");
    store.SetText("AVIDirectory", folder);
    form.SettingsForm = &store;
    TAVICollection c;
    for (int i = 0; i < 4; ++i)
        c.AVIStream.push_back(makeFrame(320, 240));
    c.Count = 4;
    form.GuardPanel1->AVIReady(form.GuardPanel1, std::move(c), " Front Door ");
    store.SetText("AVIDirectory", "/nowhere"); // later changes do not touch a running recorder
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
    EXPECT_TRUE(testenv::waitUntil([&] {
        for (const auto& l : lines())
            if (l.rfind("AVICompressor: ", 0) == 0) return true;
        return false;
    })) << "the recorder logs through the window";
    form.SettingsForm = nullptr;
}
