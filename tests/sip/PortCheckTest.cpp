/*
 * Tests PortCheck with an injected lookup of the port's owner. check() runs the lookups off the
 * calling thread, with retryWaitMs between tries. In quiet mode it looks once; otherwise it looks
 * up to four times while no owner is named, then reports "Unknown". An owner is reported once,
 * through both logLine and blocked, unless it is the desk's own client. A check() made while one
 * is running adds nothing, and destroying the checker ends a pending wait.
 */
#include "sip/PortCheck.h"

#include "platform/Worker.h"
#include "support/TestEnv.h"

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

TEST(PortCheck, ReportsAnotherProgramOnceAndNeverTheDesksOwnClient) {
    // One scenario: the quiet flag, the lookup's successive answers, the exact number of lookups
    // expected, and the program name the report must carry.
    struct Case {
        bool quiet;
        std::vector<std::string> owners; // answers of the successive looks
        int looks;
        std::string logged; // empty: nothing reported
    } cases[] = {
        {true, {"linphonec"}, 1, ""},
        {false, {"linphonec"}, 1, ""},
        {true, {""}, 1, ""},
        {false, {"", "", "", ""}, 4, "Unknown"},
        {false, {"", "skype"}, 2, "skype"},
        {true, {"skype"}, 1, "skype"},
    };
    for (const auto& c : cases) {
        PortCheck check;
        // One millisecond between lookups keeps the four-look case fast.
        check.retryWaitMs = 1;
        std::atomic<int> looks{0};
        std::vector<std::string> lines, messages;
        check.lookup = [&] {
            const int n = looks++;
            // Answers are taken in order and the last one repeats. With {"", "skype"}, the first
            // look gets "" and the second gets a name, so the check stops after 2 looks.
            return c.owners[static_cast<size_t>(std::min<int>(n, static_cast<int>(c.owners.size()) - 1))];
        };
        QObject::connect(&check, &PortCheck::logLine, [&](const std::string& l) { lines.push_back(l); });
        QObject::connect(&check, &PortCheck::blocked, [&](const std::string& m) { messages.push_back(m); });
        check.check(c.quiet);
        EXPECT_TRUE(check.checking());
        // This call while the first check runs must add no lookup, which the exact counts below
        // confirm.
        check.check(c.quiet); // left to the check that runs
        ASSERT_TRUE(testenv::waitUntil([&] { return !check.checking(); }));
        EXPECT_EQ(looks, c.looks);
        if (c.logged.empty()) {
            EXPECT_TRUE(lines.empty() && messages.empty());
            // When nothing was found, reported() stays false, so a check in the same run may still
            // report later.
            EXPECT_FALSE(check.reported()) << "a later port error is still reported";
        } else {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(
                lines[0],
                "LINPHONE: Error 99: \"Could not start UDP transport on port 5060\", Blocking program is: " +
                    c.logged);
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0],
                      "Could not start UDP transport on port 5060 (Voice). Blocking program is: " + c.logged +
                          " Please stop this program.");
            // After a report, a further check starts nothing.
            check.check(false);
            EXPECT_FALSE(check.checking()) << "reported once a run: nothing more is looked up";
            EXPECT_EQ(lines.size(), 1u);
        }
    }
}

// The lookups never hold the calling (window) thread, and a check that is
// still looking when its owner goes ends at once and reports nothing.
TEST(PortCheck, LooksOnAWorkerAndEndsWithItsOwner) {
    std::vector<std::string> lines;
    auto check = std::make_unique<PortCheck>();
    // A minute between looks ensures the check is still waiting when its owner is destroyed.
    check->retryWaitMs = 60000;
    const auto caller = std::this_thread::get_id();
    std::atomic<bool> onCaller{false};
    check->lookup = [&] {
        onCaller = std::this_thread::get_id() == caller;
        return std::string();
    };
    QObject::connect(check.get(), &PortCheck::logLine, [&](const std::string& l) { lines.push_back(l); });
    check->check(false); // four looks a minute apart
    ASSERT_TRUE(check->checking());
    check.reset();
    // drainRetired returns within 5 seconds only if destroying the checker cut the wait short.
    EXPECT_TRUE(platform::drainRetired(std::chrono::seconds(5))) << "the wait between looks ends at the stop";
    testenv::spin(50);
    // The first lookup ran off the calling thread, and nothing was logged after the owner went.
    EXPECT_FALSE(onCaller);
    EXPECT_TRUE(lines.empty());
}
