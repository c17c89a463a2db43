#include "doorphone/PingMonitor.h"
#include "platform/Icmp.h"
#include "support/TestEnv.h"

#include <deque>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace {

// Drives the monitor with scripted echo answers and fast waits.
struct Scripted {
    std::deque<bool> answers;
    bool after = false; // answer once the script is used up
    int echoes = 0;
    std::vector<std::string> reports;
    std::mutex m;

    std::unique_ptr<PingMonitor> make() {
        auto t = std::make_unique<PingMonitor>();
        t->ip = "127.0.0.1";
        t->timings = {1, 1, 5, 1, 1, 10, 1, 10, 5};
        t->echo = [this](const std::string&, int timeoutMs) {
            EXPECT_EQ(timeoutMs, 10);
            std::lock_guard l(m);
            ++echoes;
            if (answers.empty()) return after;
            bool a = answers.front();
            answers.pop_front();
            return a;
        };
        t->stateChanged = [this](ChannelState r) {
            std::lock_guard l(m);
            reports.push_back(stateText(r));
        };
        return t;
    }
    // Waits up to 5 s for a condition on the counters, read under the lock.
    template <class F> bool waitFor(F done) {
        return testenv::waitUntil([&] {
            std::lock_guard l(m);
            return done();
        });
    }
};

// A monitor started on its worker. stop() ends it and joins; the destructor
// does the same when a test ends early, so the worker never outlives the
// script it reports into.
struct RunningMonitor {
    explicit RunningMonitor(std::unique_ptr<PingMonitor> monitor) : t(std::move(monitor)) { t->start(); }
    ~RunningMonitor() { stop(); }
    bool stop() {
        t->stopAndJoin();
        return true;
    }
    std::unique_ptr<PingMonitor> t;
};

} // namespace

TEST(PingCycle, TableOfCases) {
    struct Case {
        const char* name;
        std::vector<std::vector<bool>> cycles; // echo answers per cycle
        std::vector<std::string> reports;      // after all cycles
        std::vector<int> echoesPerCycle;
    } cases[] = {
        {"answers from the start", {{true}, {true}, {true}}, {"1"}, {1, 1, 1}},
        {"never answers",
         {{false, false, false, false, false}, {false, false, false, false, false}},
         {},
         {5, 5}},
        {"stops answering", {{true}, {false, false, false, false, false}}, {"1", "0"}, {1, 5}},
        {"one lost reply in between", {{true}, {false, true}, {true}}, {"1"}, {1, 2, 1}},
        {"answers on the fifth try", {{false, false, false, false, true}}, {"1"}, {5}},
        {"comes back", {{true}, {false, false, false, false, false}, {true}}, {"1", "0", "1"}, {1, 5, 1}},
    };
    for (const auto& c : cases) {
        Scripted s;
        auto t = s.make();
        for (size_t i = 0; i < c.cycles.size(); ++i) {
            s.answers.assign(c.cycles[i].begin(), c.cycles[i].end());
            s.echoes = 0;
            t->cycle();
            EXPECT_EQ(s.echoes, c.echoesPerCycle[i]) << c.name << " cycle " << i;
        }
        EXPECT_EQ(s.reports, c.reports) << c.name;
    }
}

// An echo that could not be sent (no socket, say) says nothing about the
// device, whether it comes first in a cycle or after an unanswered one.
TEST(PingCycle, AnEchoThatCouldNotBeSentChangesNothing) {
    for (const bool firstAnswered : {true, false}) {
        SCOPED_TRACE(firstAnswered ? "first echo unsendable" : "unsendable after an unanswered echo");
        Scripted s;
        auto t = s.make();
        s.answers = {true};
        t->cycle();
        int echoes = 0;
        t->echo = [&](const std::string&, int) -> std::optional<bool> {
            if (++echoes == 1 && !firstAnswered) return false;
            return std::nullopt;
        };
        t->cycle();
        EXPECT_EQ(echoes, firstAnswered ? 1 : 2) << "the cycle ends at the unsendable echo";
        EXPECT_TRUE(t->answering());
        EXPECT_EQ(s.reports, std::vector<std::string>{"1"});
    }
}

// An error that ends the run is the worker's last word: a log line and the final Down.
TEST(PingRun, AnErrorEndsTheRunWithALogLineAndAFinalZero) {
    Scripted s;
    auto t = s.make();
    std::vector<std::string> lines;
    t->logLine = [&](const std::string& line) {
        std::lock_guard l(s.m);
        lines.push_back(line);
    };
    t->echo = [](const std::string&, int) -> std::optional<bool> { throw std::runtime_error("no memory"); };
    RunningMonitor run(std::move(t));
    ASSERT_TRUE(s.waitFor([&] { return !s.reports.empty(); }));
    run.stop();
    EXPECT_EQ(lines, std::vector<std::string>{"PING: error : ping monitor ended"});
    EXPECT_EQ(s.reports, std::vector<std::string>{"0"});
}

TEST(PingRun, ReportsOnlyChangesAndAFinalZero) {
    Scripted s;
    s.after = true;
    RunningMonitor run{s.make()};
    EXPECT_TRUE(s.waitFor([&] { return s.echoes > 3; })) << "cycles keep going";
    ASSERT_TRUE(run.stop());
    std::lock_guard l(s.m);
    EXPECT_EQ(s.reports, (std::vector<std::string>{"1", "0"}));
}

TEST(PingRun, NeverAnsweringDeviceOnlyGetsTheFinalZero) {
    Scripted s;
    RunningMonitor run{s.make()};
    EXPECT_TRUE(s.waitFor([&] { return s.echoes >= 10; })) << "two whole cycles";
    ASSERT_TRUE(run.stop());
    std::lock_guard l(s.m);
    EXPECT_EQ(s.reports, std::vector<std::string>{"0"});
}

TEST(PingRun, StopDuringAFailingCycleReportsNothingNew) {
    Scripted s;
    auto t = s.make();
    t->timings.retryWaitMs = 50;
    s.answers = {true};
    t->cycle(); // reported "1"
    // The stop arrives while the first echo of the cycle fails.
    std::stop_source stop;
    t->echo = [&stop, echo = t->echo](const std::string& ip, int timeoutMs) {
        const auto answered = echo(ip, timeoutMs);
        stop.request_stop();
        return answered;
    };
    s.echoes = 0;
    t->cycle(stop.get_token());
    EXPECT_EQ(s.echoes, 1) << "the cycle ends after the current wait";
    EXPECT_EQ(s.reports, std::vector<std::string>{"1"});
}

TEST(PingRun, AStopBeforeTheThreadRunsIsHonoured) {
    Scripted s;
    s.after = true;
    auto t = s.make();
    std::stop_source stop;
    stop.request_stop();
    t->run(stop.get_token());
    EXPECT_EQ(s.echoes, 0);
    EXPECT_EQ(s.reports, std::vector<std::string>{"0"});
}

TEST(PingRun, RealTimingsAreTheDesignOnes) {
    PingMonitor t;
    EXPECT_EQ(t.timings.startBaseMs, 500);
    EXPECT_EQ(t.timings.startRangeMs, 500);
    EXPECT_EQ(t.timings.idleSteps * t.timings.idleStepMs, 4000);
    EXPECT_EQ(t.timings.awayIdleSteps * t.timings.idleStepMs, 1000);
    EXPECT_EQ(t.timings.retryWaitMs, 200);
    EXPECT_EQ(t.timings.echoTimeoutMs, 2000);
}

// A device that stops answering is noticed within seconds: after the cycle's
// first echo has waited its full time in vain, the others wait less. A single
// lost reply still changes nothing.
TEST(PingCycle, EchoesAfterAnUnansweredOneWaitLess) {
    struct Case {
        const char* name;
        std::vector<bool> answers;
        std::vector<int> timeouts;
    } cases[] = {
        {"gone", {false, false, false, false, false}, {2000, 500, 500, 500, 500}},
        {"one lost reply", {false, true}, {2000, 500}},
        {"answers", {true}, {2000}},
    };
    for (const auto& c : cases) {
        PingMonitor t; // the real timings, a scripted echo
        std::deque<bool> answers(c.answers.begin(), c.answers.end());
        std::vector<int> timeouts;
        t.echo = [&](const std::string&, int timeoutMs) {
            timeouts.push_back(timeoutMs);
            const bool a = !answers.empty() && answers.front();
            if (!answers.empty()) answers.pop_front();
            return a;
        };
        t.cycle();
        EXPECT_EQ(timeouts, c.timeouts) << c.name;
    }
}

TEST(IcmpEcho, LoopbackAnswersAndAnUnusedNameDoesNot) {
    platform::IcmpEcho echo(256);
    EXPECT_TRUE(echo.ping("127.0.0.1", 2000));
    EXPECT_FALSE(echo.ping("", 100));
    EXPECT_FALSE(echo.ping("no-such-host.invalid", 100));
    const uint8_t bytes[] = {0x45, 0x00, 0x00, 0x73, 0x00, 0x00, 0x40, 0x00, 0x40, 0x11,
                             0x00, 0x00, 0xc0, 0xa8, 0x00, 0x01, 0xc0, 0xa8, 0x00, 0xc7};
    EXPECT_EQ(platform::internetChecksum(bytes, sizeof bytes), 0xb861);
}
