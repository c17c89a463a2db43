// How long the video client waits before a silence counts, from the stream's
// pace: a few picture intervals, between a floor and the longest wait.
#include "video/SilenceWait.h"

#include <gtest/gtest.h>
#include <vector>

namespace {
using namespace std::chrono_literals;

struct Case {
    const char* what;
    std::vector<int> gapsMs; // between pictures; the first picture comes at 0
    int longestMs, floorMs, waitMs;
};

TEST(SilenceWait, FollowsTheStreamsPaceBetweenTheFloorAndTheLongestWait) {
    const Case cases[] = {
        {"no picture yet", {}, 2000, 700, 2000},
        {"one picture: no pace yet", {0}, 2000, 700, 2000},
        {"ten pictures a second", {0, 200, 200, 200, 200, 200, 200, 200, 200}, 2000, 700, 800},
        {"25 pictures a second: the floor", {0, 40, 40, 40, 40, 40}, 2000, 700, 700},
        {"one picture a second: the longest", {0, 1000, 1000, 1000}, 2000, 700, 2000},
        {"a stall between pictures is not the pace", {0, 200, 200, 200, 5000, 200, 200}, 2000, 700, 800},
        {"a floor above the longest wait", {0, 10, 10, 10}, 300, 700, 300},
    };
    for (const Case& c : cases) {
        video::SilenceWait wait(c.longestMs, c.floorMs);
        auto t = video::SilenceWait::Clock::time_point{} + 1h;
        for (size_t i = 0; i < c.gapsMs.size(); ++i) {
            t += std::chrono::milliseconds(c.gapsMs[i]);
            wait.picture(t);
        }
        EXPECT_EQ(wait.waitMs(), c.waitMs) << c.what;
    }
}

TEST(SilenceWait, ASlowerStreamLengthensTheWaitGradually) {
    video::SilenceWait wait(2000, 700);
    auto t = video::SilenceWait::Clock::time_point{} + 1h;
    for (int i = 0; i < 20; ++i)
        wait.picture(t += 200ms);
    const int fast = wait.waitMs();
    wait.picture(t += 400ms); // one late picture
    EXPECT_GT(wait.waitMs(), fast);
    EXPECT_LT(wait.waitMs(), 4 * 400);
}
} // namespace
