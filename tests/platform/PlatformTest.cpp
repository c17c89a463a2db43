#include "platform/Folders.h"

#include <gtest/gtest.h>

TEST(Folders, FollowXdgVariables) {
    EXPECT_EQ(platform::commonAppDataFolder(), std::string(std::getenv("XDG_DATA_HOME")));
}

#include "platform/Dispatch.h"
#include "support/TestEnv.h"

#include <sys/stat.h>
#include <thread>
#include <vector>

TEST(Receiver, CallsArriveInOrderOnTheTargetsThreadAndStopWithIt) {
    auto target = std::make_unique<QObject>();
    platform::Receiver r = target.get();
    std::vector<int> got;
    const auto mainThread = std::this_thread::get_id();
    bool onMain = true;
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i)
            r.post([&, i] {
                onMain = onMain && std::this_thread::get_id() == mainThread;
                got.push_back(i);
            });
    });
    worker.join();
    testenv::waitUntil([&] { return got.size() == 50; }, 2000);
    ASSERT_EQ(got.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(got[static_cast<size_t>(i)], i);
    EXPECT_TRUE(onMain);

    // Posted but not yet run when the target goes: dropped, and later posts fail.
    bool ran = false;
    EXPECT_TRUE(r.post([&] { ran = true; }));
    target.reset();
    testenv::spin(50);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(r.post([&] { ran = true; }));
    std::atomic<bool> stop{false};
    EXPECT_FALSE(r.postAndWait([&] { ran = true; }, stop));
    EXPECT_TRUE(static_cast<bool>(r)) << "a target was given";
}

TEST(Receiver, AWaitingWorkerGivesUpWhenStoppedOrWhenTheTargetGoes) {
    auto target = std::make_unique<QObject>();
    platform::Receiver r = target.get();
    std::atomic<bool> stop{false};
    std::atomic<int> result{-1};
    std::thread worker([&] { result = r.postAndWait([] {}, stop) ? 1 : 0; });
    testenv::waitUntil([&] { return result != -1; }, 2000);
    worker.join();
    EXPECT_EQ(result, 1) << "ran once the window thread took it";

    // The window thread does not run its loop: only the stop ends the wait.
    result = -1;
    std::thread waiting([&] { result = r.postAndWait([] {}, stop) ? 1 : 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(result, -1);
    stop = true;
    waiting.join();
    EXPECT_EQ(result, 0);
    testenv::spin(50); // the abandoned call is not run afterwards either

    stop = false;
    result = -1;
    std::thread gone([&] { result = r.postAndWait([] {}, stop) ? 1 : 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    target.reset();
    gone.join();
    EXPECT_EQ(result, 0);
}

TEST(Folders, AMissingApplicationDataFolderIsCreatedPrivate) {
    const std::string savedHome = std::getenv("HOME"), savedData = std::getenv("XDG_DATA_HOME");
    struct Case {
        const char* what;
        bool viaXdg; // else through HOME
    } cases[] = {{"XDG_DATA_HOME with missing parents", true}, {"a home without .local", false}};
    for (const auto& c : cases) {
        const std::string root = testenv::makeTempDir("appdata");
        std::string expected;
        std::vector<std::string> created;
        if (c.viaXdg) {
            expected = root + "/a/b/share";
            created = {root + "/a", root + "/a/b", expected};
            ::setenv("XDG_DATA_HOME", expected.c_str(), 1);
        } else {
            expected = root + "/.local/share";
            created = {root + "/.local", expected};
            ::unsetenv("XDG_DATA_HOME");
            ::setenv("HOME", root.c_str(), 1);
        }
        EXPECT_EQ(platform::commonAppDataFolder(), expected) << c.what;
        EXPECT_FALSE(platform::directoryExists(expected)) << c.what << ": looking it up creates nothing";
        EXPECT_EQ(platform::ensureCommonAppDataFolder(), expected) << c.what;
        for (const auto& d : created) {
            struct stat st {};
            ASSERT_EQ(::stat(d.c_str(), &st), 0) << c.what << ": " << d;
            EXPECT_TRUE(S_ISDIR(st.st_mode)) << d;
            EXPECT_EQ(st.st_mode & 07777, 0700u) << d;
        }
        // An existing folder keeps its mode.
        ::chmod(expected.c_str(), 0755);
        EXPECT_EQ(platform::ensureCommonAppDataFolder(), expected);
        struct stat st {};
        ASSERT_EQ(::stat(expected.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0755u);
        ::setenv("HOME", savedHome.c_str(), 1);
        ::setenv("XDG_DATA_HOME", savedData.c_str(), 1);
    }
}

TEST(Folders, PicturesAreFoundBesideAnInstalledProgram) {
    // An installed tree (<prefix>/bin, <prefix>/share/velnora-manager), a build
    // tree's assets folder, and a folder holding neither.
    const std::string root = testenv::makeTempDir("install");
    const std::string prefix = root + "/usr", bin = prefix + "/bin",
                      share = prefix + "/share/velnora-manager";
    const std::string assets = root + "/src/assets", elsewhere = root + "/elsewhere",
                      bare = root + "/bare/bin";
    for (const auto& d : {bin, share, assets, elsewhere, bare})
        ASSERT_TRUE(platform::createDirectories(d));
    testenv::writeFile(share + "/title_bar.png", "x");
    testenv::writeFile(assets + "/title_bar.png", "x");
    struct Case {
        const char* what;
        std::string current, program, expected;
    } cases[] = {
        {"started in the build tree's assets", assets, bin, ""},
        {"installed, started elsewhere", elsewhere, bin, bin + "/../share/velnora-manager"},
        {"installed, started in /", "/", bin + "/", bin + "/../share/velnora-manager"},
        {"installed, started in its own folder", share, bin, ""},
        {"not installed, started elsewhere", elsewhere, bare, ""},
        {"program folder unknown", elsewhere, "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::installedAssetsFolder(c.current, c.program, "title_bar.png"), c.expected)
            << c.what;
    EXPECT_TRUE(platform::fileExists(platform::executableFolder() + "/platform_tests"))
        << "the program folder is where this test program is: " << platform::executableFolder();
}

#include "platform/Processes.h"

#include <atomic>
#include <sys/wait.h>
#include <unistd.h>

// A process that ends while its /proc files are being read makes the read fail
// (ESRCH). The listing and the per-process facts must take that as "gone": an
// exception here once made the SIP client's leftover check give up half-way.
// Short-lived children end all the time meanwhile; the run is bounded by their
// count, so a slow (checked) build gives the race as many chances as a fast one.
TEST(Processes, ListingWhileProcessesComeAndGoNeverThrows) {
    constexpr int Children = 4000;
    std::atomic<int> born{0};
    auto churn = [&] {
        while (born.load() < Children) {
            const pid_t p = ::fork();
            if (p == 0) ::_exit(0);
            if (p > 0) ::waitpid(p, nullptr, 0);
            ++born;
        }
    };
    std::thread a(churn), b(churn);
    size_t seen = 0;
    int listings = 0;
    try {
        while (born.load() < Children) {
            for (const auto& e : platform::listProcesses()) {
                EXPECT_FALSE(e.comm.empty());
                platform::processRunning(e.pid);
                ++seen;
            }
            if (++listings % 8 == 0)
                for (const auto& e : platform::listProcesses()) {
                    platform::processRealUserId(e.pid);
                    platform::processEnvironmentValue(e.pid, "HOME");
                }
        }
    } catch (const std::exception& ex) {
        ADD_FAILURE() << "listing " << listings << " threw: " << ex.what();
    }
    born = Children;
    a.join();
    b.join();
    EXPECT_GT(seen, 0u);
    // The facts of this very process are still read right.
    EXPECT_TRUE(platform::processRunning(::getpid()));
    EXPECT_EQ(platform::processRealUserId(::getpid()), ::getuid());
}

#include "platform/Worker.h"

// A job that would sleep for an hour ends as soon as its stop is asked for,
// also when the stop came before the job got going; the owner's destruction
// joins it, so what the job did is done by then.
TEST(Worker, AStopEndsAnyWaitAndTheOwnerJoins) {
    for (bool stopFirst : {false, true}) {
        std::atomic<bool> wokeEarly{false};
        std::atomic<bool> returned{false};
        {
            platform::Worker w;
            if (stopFirst) w.requestStop();
            std::atomic<bool> sleeping{false};
            w.start([&](std::stop_token st) {
                sleeping = true;
                wokeEarly = !platform::sleepFor(st, std::chrono::hours(1));
                returned = true;
            });
            while (!sleeping) std::this_thread::yield();
            EXPECT_TRUE(w.started());
            if (!stopFirst) {
                EXPECT_FALSE(w.finished());
                w.requestStop();
            }
            EXPECT_TRUE(w.stopRequested());
        } // destroyed: joined here
        EXPECT_TRUE(returned) << "stop first: " << stopFirst;
        EXPECT_TRUE(wokeEarly) << "stop first: " << stopFirst;
    }
}

// A retired owner is destroyed on the reaper's thread, in the order given, and
// the caller does not wait for its job to wind down.
TEST(Worker, RetiredOwnersAreJoinedElsewhereInOrder) {
    struct Owner {
        platform::Worker worker;
        std::function<void()> onGone;
        ~Owner() {
            worker.stopAndJoin();
            onGone();
        }
    };
    std::mutex m;
    std::vector<int> order;
    std::vector<std::thread::id> where;
    std::atomic<bool> release{false};
    for (int i = 0; i < 3; ++i) {
        auto owner = std::make_unique<Owner>();
        owner->onGone = [&, i] {
            std::lock_guard l(m);
            order.push_back(i);
            where.push_back(std::this_thread::get_id());
        };
        // The first job ignores its stop until released: the caller must not wait for it.
        owner->worker.start([&, i](std::stop_token st) {
            if (i == 0)
                while (!release) std::this_thread::yield();
            else
                platform::sleepFor(st, std::chrono::hours(1));
        });
        platform::retire(std::move(owner));
    }
    {
        std::lock_guard l(m);
        EXPECT_TRUE(order.empty());
    }
    release = true;
    ASSERT_TRUE(platform::drainRetired(std::chrono::minutes(1)));
    std::lock_guard l(m);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    for (auto id : where) EXPECT_NE(id, std::this_thread::get_id());
}

// A folder others could read loses their permissions and says what it had;
// one that is already the owner's alone, a file and a missing path are left.
TEST(Folders, NarrowingToTheOwnerTakesOnlyGroupAndOthersAway) {
    const std::string dir = testenv::makeTempDir("narrow");
    struct Case {
        const char* name;
        unsigned mode;                  // made with this mode (a directory), 0: a file
        std::optional<unsigned> result; // what narrowToOwner says
        unsigned after;                 // its mode afterwards
    } cases[] = {
        {"open", 0755, 0755u, 0700},
        {"group", 0750, 0750u, 0700},
        {"sticky", 01777, 01777u, 01700},
        {"private", 0700, std::nullopt, 0700},
        {"readonly", 0500, std::nullopt, 0500},
        {"file", 0, std::nullopt, 0644},
    };
    for (const auto& c : cases) {
        const std::string path = dir + "/" + c.name;
        if (c.mode) {
            ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
            ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        } else {
            testenv::writeFile(path, "x");
            ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
        }
        EXPECT_EQ(platform::narrowToOwner(path), c.result) << c.name;
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.after) << c.name;
    }
    EXPECT_EQ(platform::narrowToOwner(dir + "/missing"), std::nullopt);
    // Made by the console: owner only from the start.
    ASSERT_TRUE(platform::createDirectories(dir + "/a/b", 0700));
    for (const char* p : {"/a", "/a/b"}) {
        struct stat st {};
        ASSERT_EQ(::stat((dir + p).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u) << p;
    }
}
