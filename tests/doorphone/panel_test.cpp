// The panel against the door-phone simulator on loopback.
#include "Blackhole.h"
#include "doorphone-sim/Simulator.h"
#include "doorphone/EventsChannel.h"
#include "doorphone/GuardPanel.h"
#include "doorphone/PingMonitor.h"
#include "platform/Worker.h"
#include "support/TestEnv.h"
#include "video/MjpegClient.h"

#include <QImage>
#include <algorithm>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int BitPing = 2, BitEvents = 4, BitVideo = 8;

// A panel that can say how many connections watch its destruction.
class ProbePanel : public GuardPanel {
public:
    using GuardPanel::GuardPanel;
    int destroyedWatchers() const { return receivers(SIGNAL(destroyed(QObject*))); }
};

class PanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::chdir(testenv::assetsDir().c_str()), 0); // pictures load by bare name
        doorphonesim::Config c;
        c.name = "Front Door";
        c.relayHoldMs = 300;
        c.fps = 20;
        sim = std::make_unique<doorphonesim::Simulator>(c);
    }
    void TearDown() override {
        if (HasFailure())
            for (const auto& l : lines)
                std::cerr << "  log: " << l << "\n";
        panel.reset();
        testenv::spin(50);
        sim.reset();
    }

    PanelTimings fast() {
        PanelTimings t;
        t.retryFirstMs = 100;
        t.retryMaxMs = 400;
        return t;
    }

    void makePanel(const std::string& name = "YOX1", PanelTimings t = {}) {
        panel = std::make_unique<ProbePanel>(nullptr, t);
        QObject::connect(panel.get(), &GuardPanel::logLine,
                         [this](const std::string& line) { lines.push_back(line); });
        panel->setDeviceName(name);
        panel->setMonitored(true);
        panel->setAddress("127.0.0.1");
        panel->setPort(std::to_string(sim->port()));
        panel->show();
    }

    bool logged(const std::string& text) const {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
    bool loggedPrefix(const std::string& text) const {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.rfind(text, 0) == 0; });
    }
    // All three channels up and the buttons shown for it.
    bool alive() const {
        return bits(BitPing | BitEvents | BitVideo) && panel->cameraButton()->isVisible() &&
               panel->lock1Button()->isVisible() && panel->doorPhoneButton()->isVisible();
    }
    bool bits(uint16_t b) const { return (panel->deviceState() & b) == b; }
    int count(const std::string& text) const {
        return static_cast<int>(std::count(lines.begin(), lines.end(), text));
    }
    // The log lines that start with prefix, in order, without it.
    std::vector<std::string> linesAfter(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& l : lines)
            if (l.rfind(prefix, 0) == 0) out.push_back(l.substr(prefix.size()));
        return out;
    }
    static bool shows(const QLabel* b, const char* file) {
        return b->pixmap().toImage() == QPixmap(QString::fromLatin1(file)).toImage();
    }

    std::unique_ptr<doorphonesim::Simulator> sim;
    std::unique_ptr<ProbePanel> panel;
    std::vector<std::string> lines;
};

} // namespace

TEST_F(PanelTest, ComesAliveAgainstTheSimulator) {
    ASSERT_TRUE(sim->start());
    makePanel();
    panel->restart();
    ASSERT_TRUE(testenv::waitUntil([&] { return bits(BitPing); }, 3000));
    EXPECT_TRUE(logged("YOX1: PING: ping state to IP127.0.0.1 changed to :1"));
    ASSERT_TRUE(testenv::waitUntil([&] { return bits(BitPing | BitEvents | BitVideo); }, 5000));
    ASSERT_TRUE(testenv::waitUntil(
        [&] { return !panel->lastPictureBytes().empty() && panel->cameraButton()->isVisible(); }, 5000));
    EXPECT_TRUE(panel->doorPhoneButton()->isVisible());
    EXPECT_TRUE(panel->incomingCallButton()->isVisible());
    EXPECT_TRUE(panel->lock1Button()->isVisible());
    EXPECT_TRUE(panel->lock2Button()->isVisible());
    EXPECT_TRUE(testenv::waitUntil([&] { return panel->captionLabel()->text() == " Front Door "; }, 3000));
    EXPECT_EQ(panel->sipNumber(), "door1");
    EXPECT_EQ(panel->ringTimeSeconds(), 25);
    EXPECT_TRUE(logged("YOX1: EVENTS: Events thread state changed to:1"));
    EXPECT_TRUE(logged("YOX1: VIDEO: Video thread state changed to:1"));
}

// The console hands door phone 1's ring time to the SIP controller: the panel
// says it when the device sets a new one (it starts at 25 s), not again for
// the same, and not for a value that is no number.
TEST_F(PanelTest, ARingTimeTheDeviceSetsIsSaidWhenItChanges) {
    makePanel();
    std::vector<int> said;
    QObject::connect(panel.get(), &GuardPanel::ringTimeChanged,
                     [&](int seconds) { said.push_back(seconds); });
    for (const char* seconds : {"25", "40", "40", "x", "-3", "25"})
        panel->handleEventsChunk(std::string("[setting]\r\nTIME_BEFORE_CALL=\"") + seconds + "\"\r\n");
    EXPECT_EQ(said, (std::vector<int>{40, 0, 25}));
    EXPECT_EQ(panel->ringTimeSeconds(), 25);
}

TEST_F(PanelTest, RestartWhileDisabledStopsEverythingAndStartsNothing) {
    ASSERT_TRUE(sim->start());
    makePanel();
    panel->restart();
    ASSERT_TRUE(testenv::waitUntil([&] { return bits(BitPing | BitEvents | BitVideo); }, 6000));
    panel->setMonitored(false);
    panel->restart();
    EXPECT_FALSE(panel->pingMonitor());
    EXPECT_FALSE(panel->eventsChannel());
    EXPECT_FALSE(panel->videoClient());
    testenv::spin(600);
    EXPECT_EQ(panel->deviceState(), 0);
    EXPECT_FALSE(panel->pingMonitor() || panel->eventsChannel() || panel->videoClient())
        << "ticks start nothing";
    const size_t count = lines.size();
    testenv::spin(500);
    EXPECT_EQ(lines.size(), count) << "later ticks change nothing";
    EXPECT_EQ(sim->openConnections(), 0);
}

TEST_F(PanelTest, ReportsOfAChannelNoLongerHeldAreIgnoredAndNotLogged) {
    ASSERT_TRUE(sim->start());
    makePanel();
    panel->restart();
    ASSERT_TRUE(testenv::waitUntil([&] { return bits(BitPing); }, 3000));
    // The last "0" of a replaced monitor arrives after its successor's "1".
    panel->handlePingState(ChannelState::Down, 999999, "127.0.0.1");
    panel->handleEventsState(ChannelState::Down, 999999);
    panel->handleVideoState(ChannelState::Down, 999999);
    EXPECT_TRUE(bits(BitPing));
    EXPECT_FALSE(logged("YOX1: PING: ping state to IP127.0.0.1 changed to :0"));
    EXPECT_FALSE(logged("YOX1: EVENTS: Events thread state changed to:0"));
    EXPECT_FALSE(logged("YOX1: VIDEO: Video thread state changed to:0"));
    // A restart replaces the monitor; the panel keeps its buttons afterwards.
    panel->restart();
    ASSERT_TRUE(testenv::waitUntil([&] { return bits(BitPing | BitEvents); }, 5000));
    testenv::spin(1200);
    EXPECT_TRUE(bits(BitPing));
    EXPECT_TRUE(panel->doorPhoneButton()->isVisible());
}

TEST_F(PanelTest, AChannelThatNeverCameUpIsTriedAgainWhileTheDeviceAnswersPing) {
    // Ping answers (loopback) but the web server is not up yet.
    doorphonesim::Config c;
    c.port = testenv::unusedLoopbackPort();
    sim = std::make_unique<doorphonesim::Simulator>(c);
    makePanel("YOX1", fast());
    panel->setPort(std::to_string(c.port));
    const uint16_t port = c.port;
    panel->restart();
    ASSERT_TRUE(testenv::waitUntil([&] { return bits(BitPing); }, 3000));
    // Both channels must have failed once before the web server comes up; the
    // events channel starts a moment after the video, later still on a slow machine.
    ASSERT_TRUE(testenv::waitUntil(
        [&] {
            return loggedPrefix("YOX1: MJPEG: ERROR Can not connect TCPClient to 127.0.0.1") &&
                   loggedPrefix("YOX1: EVENTS: ERROR Can not connect TCPClient to 127.0.0.1");
        },
        4000));
    EXPECT_FALSE(bits(BitEvents));
    ASSERT_TRUE(sim->start());
    ASSERT_EQ(sim->port(), port);
    EXPECT_TRUE(testenv::waitUntil([&] { return bits(BitPing | BitEvents | BitVideo); }, 6000));
    EXPECT_TRUE(loggedPrefix("YOX1: EVENTS: events channel ended, trying again"));
    EXPECT_TRUE(loggedPrefix("YOX1: VIDEO: video channel ended, trying again"));
}

TEST_F(PanelTest, RingHangUpAndLocks) {
    doorphonesim::Config c;
    c.user = "admin";
    c.password = "1234";
    c.relayHoldMs = 1500;
    sim = std::make_unique<doorphonesim::Simulator>(c);
    ASSERT_TRUE(sim->start());
    makePanel();
    panel->setPassword("YWRtaW46MTIzNA==");
    int popUps = 0, popDowns = 0;
    QObject::connect(panel.get(), &GuardPanel::popUpRequested, [&] { ++popUps; });
    QObject::connect(panel.get(), &GuardPanel::popDownRequested, [&] { ++popDowns; });
    panel->restart();
    ASSERT_TRUE(testenv::waitUntil(
        [&] { return bits(BitPing | BitEvents) && panel->lock1Button()->isVisible(); }, 6000));
    // The settings report has been answered and the channel's next request waits.
    ASSERT_TRUE(testenv::waitUntil([&] { return sim->eventsRequests() >= 2; }, 10000));
    sim->ring();
    ASSERT_TRUE(testenv::waitUntil([&] { return popUps == 1; }, 3000));
    EXPECT_TRUE(shows(panel->doorPhoneButton(), "button_Q7M_male_zvoni.png"));
    EXPECT_TRUE(logged("YOX1: PopUpActive"));
    sim->hangUp();
    ASSERT_TRUE(testenv::waitUntil([&] { return popDowns == 1; }, 3000));
    EXPECT_TRUE(shows(panel->doorPhoneButton(), "button_Q7M_male.png"));
    EXPECT_TRUE(logged("YOX1: PopUpDeActive"));

    panel->lock1ButtonClick();
    ASSERT_TRUE(testenv::waitUntil([&] { return !panel->lockCommandRunning(); }, 5000));
    ASSERT_EQ(sim->lockRequests().size(), 1u);
    EXPECT_EQ(sim->lockRequests()[0],
              "GET /cgi-bin/remctrl.sh?id=relay1 HTTP/1.1\r\nAuthorization: Basic YWRtaW46MTIzNA==\r\n\r\n");
    EXPECT_TRUE(logged("YOX1: LOCK1: try to unlock. IP:127.0.0.1"));
    ASSERT_TRUE(testenv::waitUntil(
        [&] { return shows(panel->lock1Button(), "button_zamek1_maly_otevreny.png"); }, 3000));
    ASSERT_TRUE(
        testenv::waitUntil([&] { return shows(panel->lock1Button(), "button_zamek1_maly.png"); }, 3000));

    // With door contact 1 configured and the door open, relay reports change nothing.
    panel->handleEventsChunk("[setting]\r\nSENSOR1_ENABLE=\"1\"\r\n");
    ASSERT_TRUE(panel->doors().sensor1Enabled);
    sim->door(1, true);
    ASSERT_TRUE(testenv::waitUntil([&] { return panel->doors().door1Open; }, 3000));
    EXPECT_TRUE(shows(panel->lock1Button(), "button_dvere1_otevrene_pasivni.png"));
    sim->relay(1, true);
    testenv::spin(500);
    EXPECT_TRUE(shows(panel->lock1Button(), "button_dvere1_otevrene_pasivni.png"));
}

TEST_F(PanelTest, LockClickToAnUnreachableDeviceOnlyLogs) {
    makePanel(); // nothing listens
    panel->lock2ButtonClick();
    EXPECT_EQ(lines.back(), "YOX1: LOCK2: try to unlock. IP:127.0.0.1");
}

TEST_F(PanelTest, SnapshotIsThePictureShownAndNeverOverwrites) {
    ASSERT_TRUE(sim->start());
    makePanel();
    const std::string dir = testenv::makeTempDir("snap");
    panel->setJpgFolder(dir);
    panel->restart();
    ASSERT_TRUE(testenv::waitUntil(
        [&] { return !panel->lastPictureBytes().empty() && panel->captionLabel()->text() == " Front Door "; },
        6000));
    sim->setSilent(true); // keep the picture still
    testenv::spin(300);
    std::vector<uint8_t> shown = panel->lastPictureBytes();
    panel->takeSnapshot();
    panel->takeSnapshot();
    ASSERT_TRUE(testenv::waitUntil([&] { return !panel->snapshotWriting(); })); // written on a worker
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].rfind(" Front Door _", 0), 0u) << files[0];
    EXPECT_EQ(files[0].substr(files[0].size() - 4), ".JPG");
    struct stat st {};
    ASSERT_EQ(::stat((dir + "/" + files[0]).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "a visitor's picture is the desk user's alone";
    const std::string bytes = testenv::readFile(dir + "/" + files[0]);
    ASSERT_GE(shown.size(), 15u);
    EXPECT_EQ(bytes, std::string(shown.begin(), shown.end() - 15)) << "the JPEG as received";
    EXPECT_EQ(bytes.substr(0, 2), "\xff\xd8");
    EXPECT_TRUE(loggedPrefix("YOX1: Save snapshot to \"" + dir + "/ Front Door _"));

    // A folder removed meanwhile is made again, owner only; one that cannot be
    // made (a file in the way) is said.
    panel->setJpgFolder(dir + "/removed/Snapshot");
    panel->takeSnapshot();
    ASSERT_TRUE(testenv::waitUntil([&] { return !panel->snapshotWriting(); })); // written on a worker
    EXPECT_TRUE(loggedPrefix("YOX1: Save snapshot to \"" + dir + "/removed/Snapshot/ Front Door _"));
    ASSERT_EQ(::stat((dir + "/removed/Snapshot").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir + "/removed/Snapshot"),
                            std::filesystem::directory_iterator()),
              1);
    testenv::writeFile(dir + "/file", "x");
    panel->setJpgFolder(dir + "/file/Snapshot");
    panel->takeSnapshot();
    ASSERT_TRUE(testenv::waitUntil([&] { return !panel->snapshotWriting(); })); // written on a worker
    EXPECT_TRUE(loggedPrefix("YOX1: ERROR save snapshot to \"" + dir + "/file/Snapshot/ Front Door _"));
}

// A snapshot into a folder that does not answer (a dead network mount, held
// here by the test) holds nothing: the click returns, the window goes on, and
// the file and its line come once the write is done.
TEST_F(PanelTest, ASnapshotBeingWrittenHoldsNothing) {
    makePanel();
    const std::string dir = testenv::makeTempDir("snap");
    panel->setJpgFolder(dir);
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        bool open = false;
        int entered = 0;
    };
    auto gate = std::make_shared<Gate>();
    panel->testHooks().snapshotWrite = [gate](const std::string&) {
        std::unique_lock l(gate->m);
        ++gate->entered;
        gate->cv.wait(l, [&] { return gate->open; });
    };
    const auto openGate = [gate] {
        std::lock_guard l(gate->m);
        gate->open = true;
        gate->cv.notify_all();
    };
    struct OpenAtEnd {
        std::function<void()> open;
        ~OpenAtEnd() { open(); }
    } openAtEnd{openGate};

    panel->takeSnapshot();
    ASSERT_TRUE(testenv::waitUntil([&] {
        std::lock_guard l(gate->m);
        return gate->entered == 1;
    }));
    EXPECT_TRUE(panel->snapshotWriting());
    EXPECT_FALSE(loggedPrefix("YOX1: Save snapshot"));
    EXPECT_TRUE(std::filesystem::is_empty(dir));

    openGate();
    ASSERT_TRUE(testenv::waitUntil([&] { return !panel->snapshotWriting(); }));
    EXPECT_TRUE(loggedPrefix("YOX1: Save snapshot to \"" + dir + "/_"));
    EXPECT_FALSE(std::filesystem::is_empty(dir));
}

TEST_F(PanelTest, SnapshotWithoutVideoWritesThePlaceholder) {
    makePanel();
    const std::string dir = testenv::makeTempDir("snap");
    panel->setJpgFolder(dir);
    panel->takeSnapshot();
    ASSERT_TRUE(testenv::waitUntil([&] { return !panel->snapshotWriting(); })); // written on a worker
    auto it = std::filesystem::directory_iterator(dir);
    ASSERT_NE(it, std::filesystem::directory_iterator());
    EXPECT_EQ(testenv::readFile(it->path().string()), testenv::readFile("camera_not present.png"));
    EXPECT_EQ(it->path().filename().string().rfind("_", 0), 0u) << "empty caption before the first restart";
}

TEST_F(PanelTest, ASnapshotOfADeviceWithAVeryLongNameIsStillWritten) {
    makePanel();
    const std::string dir = testenv::makeTempDir("snap");
    panel->setJpgFolder(dir);
    std::string name;
    for (int i = 0; i < 60; ++i)
        name += "P\xC5\x99\xC3\xADzem\xC3\xAD "; // 60 x 12 bytes of two-byte letters and ASCII
    panel->setCaption(name);
    panel->takeSnapshot();
    panel->takeSnapshot();
    ASSERT_TRUE(testenv::waitUntil([&] { return !panel->snapshotWriting(); })); // written on a worker
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 2u) << lines.back();
    for (const auto& f : files) {
        EXPECT_LE(f.size(), 255u);
        EXPECT_EQ(f.rfind(" P\xC5\x99\xC3\xADzem\xC3\xAD", 0), 0u) << f;
        EXPECT_EQ(QString::fromUtf8(f.data(), static_cast<qsizetype>(f.size())).toUtf8().toStdString(), f)
            << "never cut inside a letter";
    }
    EXPECT_EQ(files[0].substr(files[0].size() - 4), ".JPG");
    if (files[0].size() != files[1].size()) { // both in one second: the second one gets the suffix
        EXPECT_EQ(files[1].substr(files[1].size() - 6), "_2.JPG");
    }
}

TEST_F(PanelTest, ADeskCallRecordsAndTheEndOfTheCallHandsTheFramesOver) {
    ASSERT_TRUE(sim->start());
    makePanel();
    panel->setAviEnabled(true);
    int handed = 0;
    int frames = 0;
    std::string name;
    QObject::connect(panel.get(), &GuardPanel::recordingReady,
                     [&](const std::shared_ptr<AviCollection>& c, const std::string& n) {
                         ++handed;
                         frames = c->Count;
                         name = n;
                     });
    panel->restart();
    ASSERT_TRUE(testenv::waitUntil(
        [&] {
            return bits(BitPing | BitEvents | BitVideo) && panel->captionLabel()->text() == " Front Door ";
        },
        6000));
    sim->deskCall();
    ASSERT_TRUE(testenv::waitUntil([&] { return logged("YOX1: AVI: record started"); }, 3000));
    // A few pictures arrive while recording (a busy machine may be slow to deliver them).
    int pictures = 0;
    std::vector<uint8_t> last = panel->lastPictureBytes();
    testenv::waitUntil(
        [&] {
            auto now = panel->lastPictureBytes();
            if (now != last) ++pictures, last = std::move(now);
            return pictures >= 6;
        },
        5000);
    sim->hangUp();
    ASSERT_TRUE(testenv::waitUntil([&] { return handed == 1; }, 3000));
    EXPECT_GT(frames, 3);
    EXPECT_EQ(name, " Front Door ");
    EXPECT_TRUE(loggedPrefix("YOX1: AVI: record stopped with "));
}

TEST_F(PanelTest, BadAddressOrPortFailsTheChannelAndThePanelStaysUsable) {
    ASSERT_TRUE(sim->start());
    makePanel("YOX2");
    panel->setPort("8O");
    panel->restart();
    ASSERT_TRUE(testenv::waitUntil([&] { return bits(BitPing); }, 3000));
    ASSERT_TRUE(testenv::waitUntil(
        [&] { return loggedPrefix("YOX2: MJPEG: ERROR Can not connect TCPClient to 127.0.0.1"); }, 4000));
    EXPECT_FALSE(bits(BitEvents));
    EXPECT_TRUE(std::all_of(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("YOX2: ", 0) == 0; }));
    panel->setPort(std::to_string(sim->port()));
    panel->restart();
    EXPECT_TRUE(testenv::waitUntil([&] { return bits(BitPing | BitEvents | BitVideo); }, 6000));
}

TEST_F(PanelTest, BringVideoFalseStopsVideoAndShowsThePlaceholder) {
    ASSERT_TRUE(sim->start());
    makePanel();
    panel->restart();
    ASSERT_TRUE(testenv::waitUntil([&] { return alive(); }, 6000));
    panel->setBringVideo(false);
    EXPECT_TRUE(logged("YOX1: bring video changed to 0"));
    ASSERT_TRUE(testenv::waitUntil([&] { return !panel->cameraButton()->isVisible(); }, 2000));
    EXPECT_TRUE(panel->lastPictureBytes().empty());
    EXPECT_TRUE(panel->lock1Button()->isVisible()) << "locks follow the events channel";
    panel->setBringVideo(true);
    EXPECT_TRUE(
        testenv::waitUntil([&] { return bits(BitVideo) && panel->cameraButton()->isVisible(); }, 4000));
}

// A live picture arrives at the camera's size and is drawn as it came, pixel
// for pixel; a still picture of another size is stretched over the camera.
TEST_F(PanelTest, ALivePictureIsDrawnAsItCameAndAStillOneIsStretched) {
    const std::filesystem::path pictures = testenv::makeTempDir("stills");
    std::filesystem::copy(testenv::assetsDir(), pictures, std::filesystem::copy_options::recursive);
    QImage still(48, 36, QImage::Format_RGB32);
    still.fill(Qt::green);
    for (int y = 0; y < still.height(); ++y)
        for (int x = still.width() / 2; x < still.width(); ++x)
            still.setPixelColor(x, y, Qt::red);
    std::filesystem::remove(pictures / "camera_not present.png");
    ASSERT_TRUE(still.save(QString::fromStdString((pictures / "camera_not present.png").string())));
    ASSERT_EQ(::chdir(pictures.c_str()), 0);

    ASSERT_TRUE(sim->start());
    makePanel();
    panel->restart();
    CameraPicture* camera = panel->cameraImage();
    ASSERT_TRUE(testenv::waitUntil([&] { return !panel->lastPictureBytes().empty(); }, 6000));
    EXPECT_EQ(camera->livePicture().size(), camera->size());
    EXPECT_TRUE(camera->pixmap().isNull()) << "the still picture is gone";
    const QImage live = camera->livePicture().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(camera->grab().toImage().convertToFormat(QImage::Format_RGB32), live);
    // The caption over the video is drawn once, not with every picture, and
    // looks as a plain label with its text does.
    const int renders = panel->captionLabel()->renders();
    int shownSince = 0;
    panel->testHooks().pictureShown = [&shownSince](const MjpegClient::JpegBytes&) { ++shownSince; };
    ASSERT_TRUE(testenv::waitUntil([&] { return shownSince >= 3; }, 3000));
    panel->repaint(); // whatever the pictures asked for is painted
    EXPECT_EQ(panel->captionLabel()->renders(), renders);
    const auto plainLook = [](const QLabel& caption) {
        QLabel plain(caption.text());
        plain.setTextFormat(Qt::PlainText);
        plain.setFont(caption.font());
        plain.setPalette(caption.palette());
        plain.resize(caption.size());
        QImage look(caption.size(), QImage::Format_ARGB32_Premultiplied);
        look.fill(Qt::transparent);
        plain.render(&look, QPoint(), QRegion(), QWidget::RenderFlags());
        return look;
    };
    const auto cachedLook = [](QLabel& caption) {
        QImage look(caption.size(), QImage::Format_ARGB32_Premultiplied);
        look.fill(Qt::transparent);
        caption.render(&look, QPoint(), QRegion(), QWidget::RenderFlags());
        return look;
    };
    EXPECT_EQ(cachedLook(*panel->captionLabel()), plainLook(*panel->captionLabel()));
    panel->setCaption("Back gate");
    EXPECT_EQ(cachedLook(*panel->captionLabel()), plainLook(*panel->captionLabel()))
        << "a new name is drawn anew";
    EXPECT_GT(panel->captionLabel()->renders(), renders);

    panel->setBringVideo(false);
    ASSERT_TRUE(testenv::waitUntil([&] { return panel->lastPictureBytes().empty(); }, 3000));
    EXPECT_TRUE(camera->hasScaledContents());
    const QImage shown = camera->grab().toImage();
    ASSERT_EQ(shown.size(), camera->size());
    for (const QPoint p : {QPoint(2, 2), QPoint(shown.width() / 2 - 10, shown.height() - 3)})
        EXPECT_EQ(shown.pixelColor(p), QColor(Qt::green)) << p.x() << "," << p.y();
    for (const QPoint p : {QPoint(shown.width() - 3, 2), QPoint(shown.width() / 2 + 10, shown.height() - 3)})
        EXPECT_EQ(shown.pixelColor(p), QColor(Qt::red)) << p.x() << "," << p.y();
}

TEST_F(PanelTest, WhenTheWebServerRestartsVideoAndEventsComeBackByThemselves) {
    doorphonesim::Config c;
    c.port = testenv::unusedLoopbackPort();
    sim = std::make_unique<doorphonesim::Simulator>(c);
    ASSERT_TRUE(sim->start());
    makePanel("YOX1", fast());
    panel->setPort(std::to_string(c.port));
    panel->restart();
    ASSERT_TRUE(testenv::waitUntil([&] { return alive(); }, 6000));
    sim->stop();
    // Video down: the placeholder is back and the camera and lock buttons hide.
    ASSERT_TRUE(testenv::waitUntil(
        [&] {
            return !panel->cameraButton()->isVisible() && !panel->lock1Button()->isVisible() &&
                   panel->lastPictureBytes().empty();
        },
        6000));
    EXPECT_TRUE(shows(panel->cameraImage(), "camera_not present.png"));
    EXPECT_TRUE(logged("YOX1: VIDEO: Video thread state changed to:0"));
    EXPECT_TRUE(logged("YOX1: EVENTS: Events thread state changed to:0"));
    EXPECT_TRUE(panel->doorPhoneButton()->isVisible()) << "the device still answers ping";
    testenv::spin(1000);
    ASSERT_TRUE(sim->start());
    EXPECT_TRUE(testenv::waitUntil([&] { return alive(); }, 8000));
}

// A "reboot" of the door phone: its address black-holed (ping included) while
// it forgets its connections without closing them, then back. The events
// channel still waits on its dead connection (keep-alive is set far out here,
// so only the panel's reaction to the device's return can help); a ring after
// the return must reach the panel, and live video must come back.
TEST_F(PanelTest, ARingAfterTheDeviceWasAwayReachesThePanel) {
    if (const std::string why = Blackhole::unavailableReason(); !why.empty()) GTEST_SKIP() << why;
    doorphonesim::Config c;
    c.address = "127.0.0.32";
    c.name = "Front Door";
    c.fps = 20;
    sim = std::make_unique<doorphonesim::Simulator>(c);
    ASSERT_TRUE(sim->start());
    PanelTimings t;
    t.ping.echoTimeoutMs = 300; // the real ICMP echo, in short cycles
    t.ping.retryWaitMs = 50;
    t.ping.idleSteps = 5;
    t.events.keepAliveIdleS = 3600;
    makePanel("YOX1", t);
    panel->setAddress("127.0.0.32");
    int popUps = 0;
    QObject::connect(panel.get(), &GuardPanel::popUpRequested, [&] { ++popUps; });
    panel->restart();
    ASSERT_TRUE(testenv::waitUntil([&] { return alive(); }, 10000));
    // The settings report has been answered and the channel's next request waits.
    ASSERT_TRUE(testenv::waitUntil([&] { return sim->eventsRequests() >= 2; }, 10000));

    const std::string pingDown = "YOX1: PING: ping state to IP127.0.0.32 changed to :0";
    const std::string pingUp = "YOX1: PING: ping state to IP127.0.0.32 changed to :1";
    {
        Blackhole cable("127.0.0.32");
        ASSERT_TRUE(cable.active());
        sim->forgetConnections();
        ASSERT_TRUE(testenv::waitUntil([&] { return logged(pingDown); }, 30000)) << "ping never went down";
    }
    ASSERT_TRUE(testenv::waitUntil([&] { return count(pingUp) == 2; }, 30000)) << "ping never came back";
    sim->ring();
    EXPECT_TRUE(testenv::waitUntil([&] { return popUps == 1; }, 20000)) << "the ring was lost";
    const int framesBefore = sim->framesSent();
    EXPECT_TRUE(testenv::waitUntil(
        [&] { return alive() && sim->framesSent() > framesBefore && !panel->lastPictureBytes().empty(); },
        20000))
        << "no live video after the return";
}

// A channel that comes up and ends within one tick of the state timer leaves
// the bits as they were; it must be opened again all the same. The tick is
// made long here so that both reports surely fall within one.
TEST_F(PanelTest, AChannelThatEndsWithinOneTickIsOpenedAgain) {
    enum class Fault { ServerError, ClosedAtOnce };
    for (const Fault fault : {Fault::ServerError, Fault::ClosedAtOnce}) {
        SCOPED_TRACE(fault == Fault::ServerError ? "Server Error" : "closed at once");
        lines.clear();
        int listener = -1;
        uint16_t port = 0;
        if (fault == Fault::ServerError) {
            doorphonesim::Config c; // asks for a password the panel does not send
            c.user = "admin";
            c.password = "1234";
            sim = std::make_unique<doorphonesim::Simulator>(c);
            ASSERT_TRUE(sim->start());
            port = sim->port();
        } else {
            listener = testenv::listenLoopback(&port);
            ::fcntl(listener, F_SETFL, ::fcntl(listener, F_GETFL) | O_NONBLOCK);
        }
        // Takes each request of the panel and closes at once.
        auto closeAtOnce = [&] {
            if (listener < 0) return;
            for (int fd; (fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; ::close(fd)) {
                pollfd p{fd, POLLIN, 0};
                char buf[512];
                if (::poll(&p, 1, 2000) == 1) static_cast<void>(::recv(fd, buf, sizeof buf, 0));
            }
        };
        PanelTimings t;
        t.stateTimerMs = 3000;
        t.events.endWaitMs = 0;
        t.retryFirstMs = 50;
        t.retryMaxMs = 200;
        makePanel("YOX1", t);
        panel->setPort(std::to_string(port));
        panel->testHooks().echo = [](const std::string&, int) { return true; };
        panel->restart();
        EXPECT_TRUE(testenv::waitUntil(
            [&] {
                closeAtOnce();
                return panel->eventsStarts() >= 4;
            },
            20000))
            << "the events channel was opened " << panel->eventsStarts() << " times";
        EXPECT_GE(count("YOX1: EVENTS: Events thread state changed to:1"), 2);
        panel.reset();
        if (listener >= 0) ::close(listener);
    }
}

// Attempts at a device whose web server is down wait longer and longer, and
// only a new wait is logged. A channel that then stayed up long enough starts
// the sequence afresh.
TEST_F(PanelTest, RetriesBackOffAndAreLoggedWhenTheirWaitChanges) {
    doorphonesim::Config c;
    c.port = testenv::unusedLoopbackPort();
    sim = std::make_unique<doorphonesim::Simulator>(c);
    PanelTimings t;
    t.retryFirstMs = 100;
    t.retryMaxMs = 400;
    t.channelStableMs = 500;
    makePanel("YOX1", t);
    panel->setPort(std::to_string(c.port));
    panel->testHooks().echo = [](const std::string&, int) { return true; };
    panel->restart();
    const std::string retry = "YOX1: EVENTS: events channel ended, trying again ";
    ASSERT_TRUE(testenv::waitUntil([&] { return panel->eventsStarts() >= 9; }, 30000));
    EXPECT_EQ(linesAfter(retry),
              (std::vector<std::string>{"at once", "in 100 ms", "in 200 ms", "in 400 ms"}));

    ASSERT_TRUE(sim->start());
    ASSERT_TRUE(testenv::waitUntil([&] { return alive(); }, 10000));
    testenv::spin(3 * t.channelStableMs); // stays up longer than channelStableMs
    sim->dropConnections();
    ASSERT_TRUE(testenv::waitUntil([&] { return linesAfter(retry).size() == 5; }, 10000));
    EXPECT_EQ(linesAfter(retry).back(), "at once");
}

TEST(PanelTimings, RetryWaitsOfTheRealTimings) {
    const PanelTimings t;
    const int expected[] = {0, 250, 500, 1000, 1000, 1000, 1000, 1000, 1000};
    for (int failures = 1; failures <= 9; ++failures)
        EXPECT_EQ(channelRetryWaitMs(failures, t), expected[failures - 1]) << failures << " failures";
    EXPECT_EQ(t.channelStableMs, 5000);
}

// Every channel start hands the panel to the new worker as the receiver of its
// calls; that must not add a connection to the panel each time (a panel in
// retry starts channels for weeks).
TEST_F(PanelTest, RepeatedChannelStartsDoNotAddConnectionsToThePanel) {
    PanelTimings t;
    t.retryFirstMs = 20;
    t.retryMaxMs = 20;
    makePanel("YOX1", t);
    panel->setPort(std::to_string(testenv::unusedLoopbackPort()));
    panel->testHooks().echo = [](const std::string&, int) { return true; };
    panel->restart();
    ASSERT_TRUE(testenv::waitUntil([&] { return panel->eventsStarts() >= 1; }, 10000));
    const int watchers = panel->destroyedWatchers();
    ASSERT_TRUE(testenv::waitUntil([&] { return panel->eventsStarts() >= 20; }, 30000));
    EXPECT_EQ(panel->destroyedWatchers(), watchers);
}

// A web server that is down while the device answers ping: the attempts never
// wait longer than a second (the real timings), the failing attempts' lines
// are written once, and once the server is back both channels are too; when
// the channel has stayed up, the folded lines are summed up.
TEST_F(PanelTest, FailingAttemptsWaitBrieflyAndTheirLinesAreFolded) {
    doorphonesim::Config c;
    c.port = testenv::unusedLoopbackPort();
    sim = std::make_unique<doorphonesim::Simulator>(c);
    makePanel("YOX1", PanelTimings{});
    panel->setPort(std::to_string(c.port));
    panel->testHooks().echo = [](const std::string&, int) { return true; };
    panel->restart();
    ASSERT_TRUE(
        testenv::waitUntil([&] { return panel->eventsStarts() >= 7 && panel->videoStarts() >= 7; }, 60000))
        << panel->eventsStarts() << " events and " << panel->videoStarts() << " video attempts";
    const std::vector<std::string> waits{"at once", "in 250 ms", "in 500 ms", "in 1 s"};
    EXPECT_EQ(linesAfter("YOX1: EVENTS: events channel ended, trying again "), waits);
    EXPECT_EQ(linesAfter("YOX1: VIDEO: video channel ended, trying again "), waits);
    const std::string refused = "YOX1: EVENTS: ERROR Can not connect TCPClient to 127.0.0.1";
    const std::string videoRefused = "YOX1: MJPEG: ERROR Can not connect TCPClient to 127.0.0.1";
    EXPECT_EQ(count(refused), 1);
    EXPECT_EQ(count(videoRefused), 1);
    EXPECT_EQ(count("YOX1: EVENTS: Start events thread."), 1);

    ASSERT_TRUE(sim->start());
    ASSERT_TRUE(testenv::waitUntil([&] { return alive(); }, 10000));
    ASSERT_TRUE(testenv::waitUntil([&] { return loggedPrefix(refused + " (repeated "); }, 20000));
    ASSERT_TRUE(testenv::waitUntil([&] { return loggedPrefix(videoRefused + " (repeated "); }, 20000));
    EXPECT_EQ(linesAfter("YOX1: EVENTS: Events thread state changed to:").back(), "1");
    EXPECT_EQ(linesAfter("YOX1: VIDEO: Video thread state changed to:").back(), "1");
}

// A door phone that answers ping again starts its attempts afresh, even when
// the channels went on failing before it was away.
TEST_F(PanelTest, ADeviceThatAnswersPingAgainStartsAFreshBackOff) {
    doorphonesim::Config c;
    c.port = testenv::unusedLoopbackPort();
    sim = std::make_unique<doorphonesim::Simulator>(c);
    PanelTimings t = fast();
    t.ping = {1, 1, 5, 1, 1, 10, 1, 10, 5};
    makePanel("YOX1", t);
    panel->setPort(std::to_string(c.port));
    auto answers = std::make_shared<std::atomic<bool>>(true);
    panel->testHooks().echo = [answers](const std::string&, int) { return answers->load(); };
    panel->restart();
    const std::string retry = "YOX1: EVENTS: events channel ended, trying again ";
    ASSERT_TRUE(testenv::waitUntil([&] { return linesAfter(retry).size() == 4; }, 30000));
    EXPECT_EQ(linesAfter(retry).back(), "in 400 ms");

    const std::string pingDown = "YOX1: PING: ping state to IP127.0.0.1 changed to :0";
    const std::string pingUp = "YOX1: PING: ping state to IP127.0.0.1 changed to :1";
    answers->store(false);
    ASSERT_TRUE(testenv::waitUntil([&] { return logged(pingDown); }, 10000));
    answers->store(true);
    ASSERT_TRUE(testenv::waitUntil([&] { return count(pingUp) == 2; }, 10000));
    // The attempts after the return: the first one's end is retried at once.
    ASSERT_TRUE(testenv::waitUntil(
        [&] {
            const auto up = std::find(lines.rbegin(), lines.rend(), pingUp);
            return std::any_of(lines.rbegin(), up,
                               [&](const std::string& l) { return l == retry + "at once"; });
        },
        10000))
        << "no fresh back-off after the device answered ping again";
    ASSERT_TRUE(sim->start());
    EXPECT_TRUE(testenv::waitUntil([&] { return alive(); }, 10000));
}

// A channel the panel has replaced ends after its successor came up; its late
// "0" must not make the log say the channel is down while it delivers.
TEST_F(PanelTest, AReplacedChannelsLateEndNeverReachesTheLog) {
    ASSERT_TRUE(sim->start());
    PanelTimings t;
    t.ping = {1, 1, 5, 1, 1, 10, 1, 10, 5};
    t.events.endWaitMs = 1500; // the old channel's "0" surely comes after its successor's "1"
    makePanel("YOX1", t);
    auto answers = std::make_shared<std::atomic<bool>>(true);
    panel->testHooks().echo = [answers](const std::string&, int) { return answers->load(); };
    panel->restart();
    ASSERT_TRUE(testenv::waitUntil([&] { return alive(); }, 10000));
    answers->store(false);
    ASSERT_TRUE(testenv::waitUntil(
        [&] { return logged("YOX1: PING: ping state to IP127.0.0.1 changed to :0"); }, 10000));
    answers->store(true);
    ASSERT_TRUE(testenv::waitUntil(
        [&] { return logged("YOX1: PING: door phone answers again, opening its channels anew"); }, 10000));
    ASSERT_TRUE(testenv::waitUntil([&] { return alive(); }, 10000));
    // The replaced channels have ended and are gone.
    ASSERT_TRUE(platform::drainRetired(std::chrono::milliseconds(10000)));
    testenv::spin(300); // what the old channels posted on their way out has been delivered
    EXPECT_TRUE(alive());
    EXPECT_EQ(linesAfter("YOX1: EVENTS: Events thread state changed to:").back(), "1");
    EXPECT_EQ(linesAfter("YOX1: VIDEO: Video thread state changed to:").back(), "1");
}

namespace {

// A panel whose video has failed twice, so that its next attempt waits a
// minute: a call now finds no video client running.
struct RecordingSetup {
    static PanelTimings timings() {
        PanelTimings t;
        t.retryFirstMs = 60000;
        t.retryMaxMs = 60000;
        return t;
    }
};

} // namespace

TEST_F(PanelTest, ACallWhileVideoIsDownStartsItAndRecordsFromItsReturn) {
    ASSERT_TRUE(sim->start());
    makePanel("YOX1", RecordingSetup::timings());
    panel->setAviEnabled(true);
    int handed = 0, frames = 0;
    QObject::connect(panel.get(), &GuardPanel::recordingReady,
                     [&](const std::shared_ptr<AviCollection>& c, const std::string&) {
                         ++handed;
                         frames = c->Count;
                     });
    panel->restart();
    ASSERT_TRUE(testenv::waitUntil([&] { return alive(); }, 10000));
    doorphonesim::Simulator::VideoFaults closing;
    closing.closeAfterFrames = 0;
    sim->setVideoFaults(closing);
    ASSERT_TRUE(testenv::waitUntil(
        [&] { return logged("YOX1: VIDEO: video channel ended, trying again in 60 s"); }, 30000));
    sim->setVideoFaults({});
    ASSERT_TRUE(
        testenv::waitUntil([&] { return bits(BitPing | BitEvents) && sim->eventsRequests() >= 2; }, 10000));
    const int startsBefore = panel->videoStarts();
    sim->deskCall();
    ASSERT_TRUE(testenv::waitUntil([&] { return logged("YOX1: AVI: first picture recorded"); }, 10000))
        << "nothing was recorded during the call";
    EXPECT_GT(panel->videoStarts(), startsBefore) << "the call started the video";
    EXPECT_EQ(count("YOX1: AVI: record started"), 1);
    sim->hangUp();
    ASSERT_TRUE(testenv::waitUntil([&] { return handed == 1; }, 5000));
    EXPECT_GT(frames, 0);
    EXPECT_FALSE(loggedPrefix("YOX1: AVI: recording lost"));
}

TEST_F(PanelTest, ACallThatEndsWithoutAPictureIsLoggedAsALostRecording) {
    ASSERT_TRUE(sim->start());
    makePanel("YOX1", RecordingSetup::timings());
    panel->setAviEnabled(true);
    int handed = 0;
    QObject::connect(panel.get(), &GuardPanel::recordingReady,
                     [&](const std::shared_ptr<AviCollection>&, const std::string&) { ++handed; });
    panel->restart();
    ASSERT_TRUE(testenv::waitUntil([&] { return alive(); }, 10000));
    doorphonesim::Simulator::VideoFaults failing;
    failing.serverError = true;
    sim->setVideoFaults(failing);
    sim->dropConnections();
    ASSERT_TRUE(testenv::waitUntil(
        [&] { return logged("YOX1: VIDEO: video channel ended, trying again in 60 s"); }, 30000));
    ASSERT_TRUE(
        testenv::waitUntil([&] { return bits(BitPing | BitEvents) && sim->eventsRequests() >= 2; }, 10000));
    sim->deskCall();
    ASSERT_TRUE(testenv::waitUntil(
        [&] { return logged("YOX1: PopUpActive") || logged("YOX1: AVI: record started"); }, 5000));
    sim->hangUp();
    ASSERT_TRUE(testenv::waitUntil([&] { return logged("YOX1: PopUpDeActive"); }, 5000));
    EXPECT_TRUE(loggedPrefix("YOX1: AVI: recording lost, no picture recorded: "));
    EXPECT_EQ(handed, 0);
    // The next call records afresh, with nothing left over from this one.
    sim->setVideoFaults({});
    EXPECT_FALSE(panel->videoClient() && panel->videoClient()->isRecording());
}

// A door phone that drops every connection without closing it (its kernel
// still acknowledges them, so no keep-alive helps): the idle events channel
// would wait on its dead connection for good. Once new video works after the
// silence, the events channel is opened anew, and a ring reaches the panel.
TEST_F(PanelTest, ARingAfterTheDeviceForgotItsConnectionsReachesThePanel) {
    ASSERT_TRUE(sim->start());
    PanelTimings t;
    t.events.keepAliveIdleS = 3600;
    makePanel("YOX1", t);
    int popUps = 0;
    QObject::connect(panel.get(), &GuardPanel::popUpRequested, [&] { ++popUps; });
    panel->restart();
    ASSERT_TRUE(testenv::waitUntil([&] { return alive(); }, 10000));
    ASSERT_TRUE(testenv::waitUntil([&] { return sim->eventsRequests() >= 2; }, 10000));
    const int connections = sim->eventsConnections();
    sim->forgetConnections();
    sim->ring();
    EXPECT_TRUE(testenv::waitUntil([&] { return popUps == 1; }, 30000)) << "the ring was lost";
    EXPECT_GT(sim->eventsConnections(), connections);
    EXPECT_TRUE(logged("YOX1: EVENTS: video is back after a silence, opening the events channel anew"));
}
