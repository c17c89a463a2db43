// The window thread never stalls over 50 ms for what a panel does: a lock
// click on a door phone that dropped off the network, the camera button's
// release, a restart of four running panels as Save does. The one kind of
// test that asserts a time: a stall freezes every panel's video and rings.
// A busy machine may hold the thread now and then by itself: each step is
// tried up to three times and the least of its longest stalls counts. A
// stall of our own comes with every try.
#include "Blackhole.h"
#include "doorphone-sim/Simulator.h"
#include "doorphone/GuardPanel.h"
#include "support/StallProbe.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <algorithm>
#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <unistd.h>

namespace {

constexpr auto LongestAllowed = std::chrono::milliseconds(50);
constexpr int AllChannels = 2 | 4 | 8;

class PanelStallTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(::chdir(testenv::assetsDir().c_str()), 0); }
    void TearDown() override {
        if (HasFailure())
            for (const auto& l : lines)
                std::cerr << "  log: " << l << "\n";
        panels.clear();
        testenv::spin(50);
        sims.clear();
    }

    GuardPanel& addPanel(const std::string& ip, uint16_t port) {
        auto p = std::make_unique<GuardPanel>(nullptr);
        QObject::connect(p.get(), &GuardPanel::logLine,
                         [this](const std::string& line) { lines.push_back(line); });
        p->setDeviceName("YOX" + std::to_string(panels.size() + 1));
        p->setMonitored(true);
        p->setAddress(ip);
        p->setPort(std::to_string(port));
        p->show();
        panels.push_back(std::move(p));
        return *panels.back();
    }

    // Runs action inside the window thread's loop with the probe on, then the
    // loop until done() holds; the longest stall meanwhile.
    std::chrono::milliseconds stallOf(const std::function<void()>& action, const std::function<bool()>& done,
                                      int boundMs) {
        testenv::StallProbe probe;
        probe.start();
        testenv::spin(20);
        action();
        EXPECT_TRUE(testenv::waitUntil(done, boundMs)) << "the action never finished";
        probe.stop();
        std::cout << "  longest stall: " << probe.longestMs() << " ms\n";
        return probe.longest();
    }

    // The least longest stall of up to three tries (fewer once one stays
    // under the bound); prepare runs before each try.
    std::chrono::milliseconds leastStallOf(const std::function<void()>& prepare,
                                           const std::function<void()>& action,
                                           const std::function<bool()>& done, int boundMs) {
        auto least = std::chrono::milliseconds::max();
        for (int attempt = 0; attempt < 3 && least >= LongestAllowed; ++attempt) {
            prepare();
            least = std::min(least, stallOf(action, done, boundMs));
        }
        return least;
    }

    std::vector<std::unique_ptr<doorphonesim::Simulator>> sims;
    std::vector<std::unique_ptr<GuardPanel>> panels;
    std::vector<std::string> lines;
};

} // namespace

TEST_F(PanelStallTest, ALockClickOnADoorPhoneThatDroppedOffTheNetwork) {
    if (const std::string why = Blackhole::unavailableReason(); !why.empty()) GTEST_SKIP() << why;
    Blackhole cable("127.0.0.41");
    ASSERT_TRUE(cable.active());
    GuardPanel& panel = addPanel("127.0.0.41", 80);
    const auto stall = leastStallOf([] {}, [&] { panel.lock1ButtonClick(); },
                                    [&] { return !panel.lockCommandRunning(); }, 10000);
    EXPECT_EQ(lines.back(), "YOX1: LOCK1: try to unlock. IP:127.0.0.41");
    EXPECT_LT(stall, LongestAllowed);
}

TEST_F(PanelStallTest, TheCameraButtonsRelease) {
    GuardPanel& panel = addPanel("127.0.0.1", testenv::unusedLoopbackPort());
    const QImage idle = QPixmap(QString::fromLatin1("button_fotak_maly.png")).toImage();
    const auto stall = leastStallOf(
        [&] {
            emit panel.cameraButton()->pressed(Qt::LeftButton);
            ASSERT_NE(panel.cameraButton()->pixmap().toImage(), idle);
        },
        [&] { emit panel.cameraButton()->released(Qt::LeftButton); },
        [&] { return panel.cameraButton()->pixmap().toImage() == idle; }, 5000);
    EXPECT_LT(stall, LongestAllowed);
}

TEST_F(PanelStallTest, FourRunningPanelsRestartedAsSaveDoes) {
    for (int i = 0; i < 4; ++i) {
        doorphonesim::Config c;
        c.fps = 10;
        sims.push_back(std::make_unique<doorphonesim::Simulator>(c));
        ASSERT_TRUE(sims.back()->start());
        addPanel("127.0.0.1", sims.back()->port()).restart();
    }
    const auto allUp = [&] {
        for (const auto& p : panels)
            if ((p->deviceState() & AllChannels) != AllChannels) return false;
        return true;
    };
    ASSERT_TRUE(testenv::waitUntil(allUp, 15000));
    std::array<int, 4> videoStarts{};
    const auto stall = leastStallOf([] {},
                                    [&] {
                                        for (size_t i = 0; i < panels.size(); ++i) {
                                            videoStarts[i] = panels[i]->videoStarts();
                                            panels[i]->restart();
                                        }
                                    },
                                    [&] {
                                        for (size_t i = 0; i < panels.size(); ++i)
                                            if (panels[i]->videoStarts() == videoStarts[i]) return false;
                                        return allUp();
                                    },
                                    15000);
    EXPECT_LT(stall, LongestAllowed);
}

// Off the window thread, the lock request keeps the door phone's timing: the
// connection is given up after 3 s, held open 500 ms after the line, and the
// next request waits 50 ms more.
TEST(LockTimings, AreTheDoorPhonesOwn) {
    const LockTimings t = PanelTimings{}.lock;
    EXPECT_EQ(t.connectTimeoutMs, 3000);
    EXPECT_EQ(t.holdMs, 500);
    EXPECT_EQ(t.afterMs, 50);
}
