// The window's controls as a user's mouse and a screen reader reach them.
#include "ConsoleTestSupport.h"
#include "app/Console.h"
#include "app/EventLog.h"
#include "app/MainWindow.h"
#include "doorphone/GuardPanel.h"
#include "support/TestEnv.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QFontMetrics>
#include <QLabel>
#include <QTest>
#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Unlock requests reach this listener; each one is a connection.
struct LockListener {
    LockListener() {
        // listenLoopback picks the port and writes it to port, with a backlog of 64. Non-blocking
        // mode lets take() return once no connection is waiting, instead of hanging.
        fd = testenv::listenLoopback(&port, 64);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    ~LockListener() { ::close(fd); }
    // Connections made so far.
    int take() {
        int n = 0;
        // Accepts until accept fails, which in non-blocking mode happens when the queue is empty,
        // and closes each connection at once. The count is the unlock requests that arrived since
        // the last call, so each call consumes them.
        for (int c; (c = ::accept(fd, nullptr, nullptr)) >= 0; ++n)
            ::close(c);
        return n;
    }
    int fd;
    uint16_t port = 0;
};

// Counts log lines whose whole text is text. The pattern includes the TAB, both quotes and CR LF,
// so a line that merely contains text is not counted. Each hit advances by one to find the next.
size_t countEntries(const std::string& text) {
    const std::string file = testenv::readFile(consoletest::dataFolder() + LogFileName);
    size_t n = 0;
    for (size_t at = 0; (at = file.find("\t\"" + text + "\"\r\n", at)) != std::string::npos; ++at)
        ++n;
    return n;
}

class Controls : public ::testing::Test {
protected:
    // Runs once through gtest and again before each case of the first test. Each run writes the
    // configuration, builds a new Console, and points panel 0's locks at the listener and its
    // snapshots at the temporary folder.
    void SetUp() override {
        ASSERT_EQ(::chdir(testenv::assetsDir().c_str()), 0); // pictures load by bare name
        consoletest::writeLoopbackConfig();
        console = std::make_unique<Console>();
        form = &console->window();
        GuardPanel* p = form->panel(0);
        p->setAddress("127.0.0.1");
        p->setPort(std::to_string(lock.port));
        p->setJpgEnabled(true);
        p->setJpgFolder(snapshots);
        // The telephone button's call is counted here instead of placed.
        QObject::disconnect(p, &GuardPanel::callButtonClicked, nullptr, nullptr);
        // The disconnect above drops every receiver of the signal, so only this counter sees a
        // press.
        QObject::connect(p, &GuardPanel::callButtonClicked, [this] { ++calls; });
        form->show();
    }
    // Destroying the console ends it. The gesture loop calls this itself before building the next
    // console, and a second reset on an empty pointer does nothing.
    void TearDown() override { console.reset(); }

    // Each file in the folder is one picture written by the camera button.
    size_t snapshotFiles() const {
        size_t n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(snapshots))
            ++n;
        return n;
    }

    LockListener lock;
    // Members initialize before SetUp runs, so each fixture's own folder already exists there.
    std::string snapshots = testenv::makeTempDir("jpg");
    int calls = 0;
    std::unique_ptr<Console> console;
    MainWindow* form = nullptr;
};

enum class Gesture { Left, Right, Middle, Double };

// Sends the gesture through QTest so the widget receives real mouse events.
void perform(QWidget* w, Gesture g) {
    switch (g) {
    case Gesture::Left:
        QTest::mouseClick(w, Qt::LeftButton);
        break;
    case Gesture::Right:
        QTest::mouseClick(w, Qt::RightButton);
        break;
    case Gesture::Middle:
        QTest::mouseClick(w, Qt::MiddleButton);
        break;
    case Gesture::Double:
        // What a double click delivers: press, release, double-click, release.
        QTest::mousePress(w, Qt::LeftButton);
        QTest::mouseRelease(w, Qt::LeftButton);
        QTest::mouseDClick(w, Qt::LeftButton);
        QTest::mouseRelease(w, Qt::LeftButton);
        break;
    }
}

} // namespace

// Every control is tried with every gesture, 4 × 4 = 16 cases. A left click and a double click
// each act once, while right and middle clicks never act.
TEST_F(Controls, OnlyALeftClickActsAndADoubleClickActsOnce) {
    enum class Control { Lock, Camera, Telephone, Close };
    const struct {
        Gesture gesture;
        int acts;
    } gestures[] = {{Gesture::Left, 1}, {Gesture::Right, 0}, {Gesture::Middle, 0}, {Gesture::Double, 1}};
    for (Control control : {Control::Lock, Control::Camera, Control::Telephone, Control::Close}) {
        for (const auto& g : gestures) {
            SetUp(); // a fresh window each time: the close case ends it
            GuardPanel* p = form->panel(0);
            // The log file is not cleared between cases, so the close case counts only the STOP
            // lines added after this point.
            const size_t stopsBefore = countEntries("*************  STOP  *******************");
            int acted = 0;
            // The lock request and the camera button's snapshot come a moment
            // after the click, off the click's own handling.
            const auto settled = [p] {
                return !p->lockCommandRunning() && !p->cameraReleasePending() && !p->snapshotWriting();
            };
            switch (control) {
            case Control::Lock:
                perform(p->lock1Button(), g.gesture);
                // Waits up to 10000 ms for the lock command, camera release and snapshot to
                // finish, so a missing effect is not just a late one.
                ASSERT_TRUE(testenv::waitUntil(settled, 10000));
                acted = lock.take();
                break;
            case Control::Camera:
                perform(p->cameraButton(), g.gesture);
                ASSERT_TRUE(testenv::waitUntil(settled, 10000));
                acted = static_cast<int>(snapshotFiles());
                break;
            case Control::Telephone:
                perform(p->incomingCallButton(), g.gesture);
                // calls is read at once, so the signal is expected during the click's own
                // handling.
                acted = calls;
                break;
            case Control::Close:
                perform(form->closeButton(), g.gesture);
                acted =
                    static_cast<int>(countEntries("*************  STOP  *******************") - stopsBefore);
                // A close that acted hides the window, and one that did not leaves it shown.
                EXPECT_EQ(form->isVisible(), g.acts == 0);
                break;
            }
            EXPECT_EQ(acted, g.acts) << "control " << static_cast<int>(control) << ", gesture "
                                     << static_cast<int>(g.gesture);
            // Resets what SetUp does not: the snapshot folder is emptied and the call count
            // zeroed, so the next case starts from nothing.
            TearDown();
            std::filesystem::remove_all(snapshots);
            std::filesystem::create_directory(snapshots);
            calls = 0;
        }
    }
}

// Counts system moves started by a press and release at a point in each widget. Only the title
// picture and the bare window background may start one.
TEST_F(Controls, APressOnTheCameraPictureOrAPanelNeverMovesTheWindow) {
    const struct {
        const char* what;
        QWidget* target;
        QPoint at;
        bool moves;
    } cases[] = {
        {"title bar", form->titlePicture(), QPoint(150, 10), true},
        {"window background", form, QPoint(458, 200), true},
        {"camera picture", form->panel(0)->cameraImage(), QPoint(100, 100), false},
        {"caption", form->panel(0)->captionLabel(), QPoint(1, 1), false},
        {"button strip", form->panel(0)->buttonPanelImage(), QPoint(5, 5), false},
        {"panel", form->panel(0), QPoint(10, 100), false},
    };
    for (const auto& c : cases) {
        const int before = form->systemMovesStarted();
        // The point is in the target's own coordinates, for example (150, 10) on the title
        // picture.
        QTest::mousePress(c.target, Qt::LeftButton, {}, c.at);
        QTest::mouseRelease(c.target, Qt::LeftButton, {}, c.at);
        EXPECT_EQ(form->systemMovesStarted() - before, c.moves ? 1 : 0) << c.what;
    }
}

TEST_F(Controls, EveryImageButtonSaysWhatItDoesAndAScreenReaderCanPressIt) {
    const auto buttons = form->findChildren<ImageButton*>();
    // 4 + 4 × 5 = 24 buttons at the least.
    ASSERT_GE(buttons.size(), 4 + 4 * 5);
    for (ImageButton* b : buttons) {
        EXPECT_FALSE(b->accessibleName().isEmpty()) << b->objectName().toStdString();
        // The tooltip must equal the accessible name, so mouse and screen-reader users read the
        // same words.
        EXPECT_EQ(b->toolTip(), b->accessibleName());
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->role(), QAccessible::Button) << b->accessibleName().toStdString();
        EXPECT_EQ(a->text(QAccessible::Name), b->accessibleName());
        ASSERT_NE(a->actionInterface(), nullptr);
        EXPECT_TRUE(a->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    }
    GuardPanel* p = form->panel(0);
    const std::pair<QWidget*, const char*> names[] = {
        {p->lock1Button(), "Open lock 1"},
        {p->lock2Button(), "Open lock 2"},
        {p->cameraButton(), "Snapshot"},
        {p->incomingCallButton(), "Call"},
        {p->doorPhoneButton(), "Door phone"},
        {form->settingsButton(), "Settings"},
        {form->minimizeButton(), "Minimize"},
        {form->closeButton(), "Close"},
        {form->logView(), "Log"},
        {p->cameraImage(), "Camera picture"},
        {form->panel(1), "Door phone 2"},
    };
    for (const auto& [w, name] : names)
        EXPECT_EQ(w->accessibleName().toStdString(), name);

    // The press action clicks once, as the mouse does, and only a button the user can see.
    auto press = [](QWidget* w) {
        QAccessible::queryAccessibleInterface(w)->actionInterface()->doAction(
            QAccessibleActionInterface::pressAction());
    };
    // Each press is checked by its effect: a connection at the lock listener, or a counted call.
    press(p->lock2Button());
    ASSERT_TRUE(testenv::waitUntil([&] { return lock.take() == 1; }, 5000));
    press(p->incomingCallButton());
    ASSERT_TRUE(testenv::waitUntil([&] { return calls == 1; }, 5000));
    p->lock1Button()->hide();
    // The hidden button's press must do nothing. The call pressed after it shows its handling has
    // run by the time calls reaches 2, so the lock count below is final.
    press(p->lock1Button());
    press(p->incomingCallButton()); // queued after the hidden lock's press
    ASSERT_TRUE(testenv::waitUntil([&] { return calls == 2; }, 5000));
    EXPECT_EQ(lock.take(), 0) << "a hidden lock button is not pressed";
}

namespace {

// Collects each line a panel emits through logLine, so a test can ask whether a given line came.
struct PanelLines {
    void watch(GuardPanel& panel) {
        // The lambda keeps this object's address, so it must outlive the panel. In the test below
        // it is declared before both panels.
        QObject::connect(&panel, &GuardPanel::logLine, [this](const std::string& l) { lines.push_back(l); });
    }
    bool has(const std::string& l) const { return std::find(lines.begin(), lines.end(), l) != lines.end(); }
    std::vector<std::string> lines;
};

} // namespace

// Each name holding markup or entities must appear as literal text, with one space on each side.
TEST(PanelCaption, ADeviceNameIsShownAsPlainTextNeverAsMarkup) {
    ASSERT_EQ(::chdir(testenv::assetsDir().c_str()), 0);
    GuardPanel panel;
    panel.show();
    const char* names[] = {"<b>Front</b>", "<img src=\"camera_not present.png\">", "&lt;gate&gt;",
                           "<h1>Big</h1>", "<a href=\"http://x\">link</a>"};
    for (const char* name : names) {
        panel.setCaption(name);
        QLabel* label = panel.captionLabel();
        EXPECT_EQ(label->text().toStdString(), std::string(" ") + name + " ");
        // Shown letter for letter: as wide as the text itself in the label's font.
        const int textWidth = QFontMetrics(label->font()).horizontalAdvance(label->text());
        EXPECT_GE(label->width(), textWidth) << name;
        EXPECT_LE(label->height(), 2 * QFontMetrics(label->font()).height()) << name;
    }
}

// A monitored panel with no video must log the error line when its placeholder picture is missing,
// first in an empty folder, and no error in the assets folder.
TEST(PanelCaption, AMissingPlaceholderPictureGivesTheOperationsErrorLine) {
    const std::string empty = testenv::makeTempDir("nopictures");
    ASSERT_EQ(::chdir(empty.c_str()), 0); // no pictures here
    PanelLines log;
    {
        GuardPanel panel;
        log.watch(panel);
        panel.setDeviceName("YOX1");
        QPixmap shown(8, 8);
        shown.fill(Qt::green);
        panel.cameraImage()->setPixmap(shown);
        panel.setMonitored(true); // no restart: no channel, so the first tick sees video down
        ASSERT_TRUE(
            testenv::waitUntil([&] { return log.has("YOX1: eror 4678: TForm1.ResponseToNewState"); }, 5000));
        // Equal cache keys show the green pixmap was not replaced.
        EXPECT_EQ(panel.cameraImage()->pixmap().cacheKey(), shown.cacheKey())
            << "the picture stays as it was";
    }
    ASSERT_EQ(::chdir(testenv::assetsDir().c_str()), 0);
    {
        GuardPanel panel;
        log.watch(panel);
        panel.setDeviceName("YOX2");
        panel.setMonitored(true);
        // A width above 100 shows a picture from the assets folder replaced the empty pixmap.
        ASSERT_TRUE(testenv::waitUntil([&] { return panel.cameraImage()->pixmap().width() > 100; }, 5000));
        EXPECT_FALSE(log.has("YOX2: eror 4678: TForm1.ResponseToNewState"))
            << "with the picture there, no error";
    }
}
