/*
 * Runs each ConsoleApp case against real child processes and checks the exit and error codes the
 * app reports, and the order of its started, working and completed notifications. Trace records
 * those notifications by name and can run a test's own code inside them, for example to read the
 * child's pid once it has started. drain reads what a child wrote into a Pipe. The cases cover
 * default settings, exit codes, start failures, time-out and terminate, unlimited runs, redirected
 * standard handles, and a child whose starting thread ends.
 */
#include "sip/ConsoleApp.h"
#include "sip/Pipe.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// Signal 0 only tests that the process exists and may be signalled. A pid of 0 or less counts as
// not alive, because kill with pid 0 would address the caller's own process group.
bool alive(pid_t pid) {
    return pid > 0 && ::kill(pid, 0) == 0;
}

// Records what a run reported; atStart and atWork add what a test does there.
struct Trace : ConsoleAppEvents {
    // Names of the notifications in the order they arrived: "start", "work" or "complete".
    std::vector<std::string> events;
    // Optional hooks, each run right after its event has been recorded.
    std::function<void()> atStart, atWork;
    // Registers this object with the app, so it must outlive every execute call it records.
    void attach(ConsoleApp& app) { app.setEvents(this); }
    void started(ConsoleAppBase&) override {
        events.push_back("start");
        if (atStart) atStart();
    }
    void working(ConsoleAppBase&) override {
        events.push_back("work");
        if (atWork) atWork();
    }
    void completed(ConsoleAppBase&) override { events.push_back("complete"); }
};

// Returns all the text the pipe holds, so a test can compare a child's whole output in one check.
std::string drain(Pipe& p) {
    std::string s;
    p.copyToString(s);
    return s;
}

} // namespace

// Zero is not taken as a setting: both setters leave the defaults of 60000 and 50 in place.
TEST(ConsoleApp, DefaultsAndZeroSettings) {
    ConsoleApp app;
    EXPECT_EQ(app.maxExecTime(), 60000u);
    EXPECT_EQ(app.timeSlice(), 50u);
    EXPECT_TRUE(app.killTimedOutProcess);
    EXPECT_FALSE(app.visible);
    EXPECT_EQ(app.consoleColors.foreground, ConsoleColor::White);
    EXPECT_EQ(app.consoleColors.background, ConsoleColor::Black);
    app.setMaxExecTime(0);
    app.setTimeSlice(0);
    EXPECT_EQ(app.maxExecTime(), 60000u);
    EXPECT_EQ(app.timeSlice(), 50u);
}

// Even with a 2000 ms slice, a child that exits at once gets exactly one "work" before "complete".
// The exit status 3 comes back through exitCode while errorCode stays 0. Afterwards timeToLive and
// the stored process id are back to 0.
TEST(ConsoleApp, QuickChildGetsOneWorkNotificationBeforeCompletion) {
    ConsoleApp app;
    Trace t;
    t.attach(app);
    app.setTimeSlice(2000);
    ASSERT_TRUE(app.execute("/bin/sh -c 'exit 3'", ""));
    EXPECT_EQ(app.exitCode(), 3u);
    EXPECT_EQ(app.errorCode(), 0u);
    EXPECT_EQ(t.events, (std::vector<std::string>{"start", "work", "complete"}));
    EXPECT_EQ(app.timeToLive(), 0u);
    EXPECT_EQ(app.processInfo().processId, 0);
}

// A start failure returns false and carries the errno value with its strerror text. No
// notification is raised, so Trace records nothing.
TEST(ConsoleApp, MissingProgramFailsWithTheSystemErrorAndNoNotification) {
    ConsoleApp app;
    Trace t;
    t.attach(app);
    EXPECT_FALSE(app.execute("no-such-program-velnora --x", ""));
    EXPECT_EQ(app.errorCode(), static_cast<uint32_t>(ENOENT));
    EXPECT_EQ(app.errorMessage(), "No such file or directory");
    EXPECT_TRUE(t.events.empty());
    // A working folder that does not exist is reported the same way.
    EXPECT_FALSE(app.execute("/bin/true", "/no/such/folder"));
    EXPECT_EQ(app.errorCode(), static_cast<uint32_t>(ENOENT));
    EXPECT_TRUE(t.events.empty());
}

// Two runs of a 30 second sleep: one is ended by the 150 ms limit, the other by terminate() from a
// second thread with no limit set. Each is expected to give its own error code and message, still
// finish with "complete", and leave the child gone.
TEST(ConsoleApp, TimeOutAndTerminateEndTheChild) {
    struct Case {
        bool terminate;
        uint32_t code;
        const char* message;
    };
    for (const Case c : {Case{false, 0x20000001u, "Application timed out"},
                         Case{true, 0x20000002u, "Application terminated"}}) {
        ConsoleApp app;
        Trace t;
        t.attach(app);
        // Atomic because the stopper thread reads it while the thread inside execute writes it
        // from atStart.
        std::atomic<pid_t> child{0};
        t.atStart = [&] { child = app.processInfo().processId; };
        app.setTimeSlice(20);
        app.setMaxExecTime(c.terminate ? ConsoleApp::NoLimit : 150);
        std::thread stopper;
        if (c.terminate) // once the child runs
            stopper = std::thread([&] {
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (child == 0 && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                app.terminate();
            });
        EXPECT_FALSE(app.execute("sleep 30", ""));
        if (stopper.joinable()) stopper.join();
        EXPECT_EQ(app.errorCode(), c.code);
        EXPECT_EQ(app.errorMessage(), c.message);
        EXPECT_EQ(t.events.back(), "complete");
        EXPECT_FALSE(alive(child));
    }
}

// With NoLimit, every working notification still sees timeToLive equal to NoLimit. A 0.2 s sleep
// at a 20 ms slice gives at least three such notifications. A slice of NoLimit means working is
// never reported, only start and complete.
TEST(ConsoleApp, UnlimitedRunKeepsItsTimeToLiveAndNoSliceMeansNoWork) {
    ConsoleApp app;
    app.setMaxExecTime(ConsoleApp::NoLimit);
    app.setTimeSlice(20);
    std::vector<uint32_t> ttl;
    Trace t;
    t.attach(app);
    t.atWork = [&] { ttl.push_back(app.timeToLive()); };
    ASSERT_TRUE(app.execute("sleep 0.2", ""));
    ASSERT_GE(ttl.size(), 3u);
    for (auto v : ttl)
        EXPECT_EQ(v, ConsoleApp::NoLimit);

    ConsoleApp quiet;
    quiet.setTimeSlice(ConsoleApp::NoLimit);
    Trace quietTrace;
    quietTrace.attach(quiet);
    ASSERT_TRUE(quiet.execute("sleep 0.1", ""));
    EXPECT_EQ(std::count(quietTrace.events.begin(), quietTrace.events.end(), "work"), 0);
    EXPECT_EQ(quietTrace.events, (std::vector<std::string>{"start", "complete"}));
}

// Output and error share one pipe. The child prints its folder, the variable, the line read from
// stdin, its nice value and one stderr line. Idle priority is expected to show as niceness 19. The
// input is written and its write end closed before execute, so read gets the line and then end of
// file.
TEST(ConsoleApp, StandardHandlesFolderEnvironmentAndPriority) {
    Pipe out, in;
    ConsoleApp app;
    app.stdIn = in.readHandle();
    app.stdOut = out.writeHandle();
    app.stdErr = out.writeHandle();
    app.environment = environmentWith({"VN_PROBE=seen"});
    app.priority = ConsoleAppPriority::Idle;
    in.write("line\n", 5);
    in.closeWriteHandle();
    ASSERT_TRUE(
        app.execute("/bin/sh -c 'pwd; echo $VN_PROBE; read x; echo got:$x; nice; echo oops >&2'", "/tmp"));
    EXPECT_EQ(drain(out), "/tmp\nseen\ngot:line\n19\noops\n");
}

// Only stdOut is set. stdin is expected to be /dev/null, so cat ends at once, and the descriptor
// count shows that stray's descriptors are not inherited.
TEST(ConsoleApp, UnsetHandleBecomesNothingAndOnlyTheStandardOnesReachTheChild) {
    Pipe out;
    Pipe stray; // close-on-exec: the child must not see it
    ConsoleApp app;
    app.stdOut = out.writeHandle();
    ASSERT_TRUE(app.execute("/bin/sh -c 'cat; ls /proc/self/fd | wc -l'", ""));
    // stdin is /dev/null (cat ends at once); fds 0,1,2 and the one ls opens.
    EXPECT_EQ(drain(out), "4\n");
}

// With killTimedOutProcess false, a time-out leaves the child running. Once the thread that called
// execute has ended, the child is expected to die within five seconds.
TEST(ConsoleApp, ChildDiesWithTheThreadThatStartedIt) {
    pid_t child = 0;
    std::thread runner([&] {
        ConsoleApp app;
        app.killTimedOutProcess = false;
        app.setMaxExecTime(100);
        Trace t;
        t.attach(app);
        t.atStart = [&] { child = app.processInfo().processId; };
        EXPECT_FALSE(app.execute("sleep 30", ""));
        EXPECT_TRUE(alive(child)); // left running on time-out
    });
    runner.join();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (alive(child) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(alive(child));
}
