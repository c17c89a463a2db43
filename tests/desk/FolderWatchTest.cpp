// The folder watch against real folders: created owner-only when missing,
// failed with a reason when it cannot take a file, ok again once fixed (on
// request and by itself), and the window thread never waits for a check.
#include "desk/FolderWatch.h"
#include "platform/Worker.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <condition_variable>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString tempFolder(const char* prefix) {
    return QString::fromStdString(testenv::makeTempDir(prefix));
}

unsigned modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A folder that cannot take a file. Permission bits do not stop root, so
// there the folder's name is taken by a regular file instead.
void breakFolder(const QString& path) {
    if (::geteuid() != 0) {
        QDir().mkpath(path);
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0500), 0);
    } else {
        std::filesystem::remove_all(path.toStdString());
        testenv::writeFile(path.toStdString(), "not a folder");
    }
}
void fixFolder(const QString& path) {
    if (::geteuid() != 0)
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0700), 0);
    else
        ASSERT_TRUE(QFile::remove(path)); // the watch makes the folder again
}

// What a FolderWatch said: "ok" or "failed: <reason>", for one folder.
struct Results {
    QStringList said;
    Results(FolderWatch& w, const QString& folder) {
        QObject::connect(&w, &FolderWatch::folderOk, [this, folder](const QString& f) {
            said << (f == folder ? QStringLiteral("ok") : QStringLiteral("ok for another folder"));
        });
        QObject::connect(&w, &FolderWatch::folderFailed,
                         [this, folder](const QString& f, const QString& why) {
                             said << (f == folder ? QStringLiteral("failed: ") + why
                                                  : QStringLiteral("failed for another folder"));
                         });
    }
    bool waitFor(qsizetype n) {
        return testenv::waitUntil([&] { return said.size() >= n; });
    }
};

// Holds every check on its worker after it looked at the disk, until released.
struct Latch {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    int entered = 0;
    void pass() {
        std::unique_lock l(m);
        ++entered;
        cv.wait(l, [this] { return open; });
    }
    void release() {
        std::lock_guard l(m);
        open = true;
        cv.notify_all();
    }
    int count() {
        std::lock_guard l(m);
        return entered;
    }
};
// Releases the latch when the test ends, failed or not, before the watch goes.
struct Held {
    std::shared_ptr<Latch> latch = std::make_shared<Latch>();
    explicit Held(FolderWatch& w) {
        w.setTestHooks({[l = latch](const QString&) { l->pass(); }});
    }
    ~Held() { latch->release(); }
};

} // namespace

TEST(FolderWatchTest, ProbeCreatesAMissingFolderOwnerOnlyAndSaysWhyAFolderCannotBeUsed) {
    const QString root = tempFolder("probe");
    testenv::writeFile((root + "/file").toStdString(), "x");
    QDir().mkpath(root + "/readonly");
    ::chmod(QFile::encodeName(root + "/readonly").constData(), 0500);
    struct Case {
        const char* name;
        QString folder;
        const char* failure; // the reason's beginning; nullptr when the folder is fine
    };
    const Case cases[] = {
        {"an existing folder", root, nullptr},
        {"missing, with a missing parent", root + "/new/Record", nullptr},
        {"a file in its place", root + "/file", "is a file, not a folder"},
        {"below a file", root + "/file/Record", "cannot be created: Not a directory"},
        {"a relative path", "Record", "not a full folder path"},
        {"none set", "", "no folder is set"},
        // Only an ordinary user is kept out by the permission bits.
        {"a read-only folder", root + "/readonly",
         ::geteuid() == 0 ? nullptr : "cannot be written: Permission denied"},
    };
    for (const Case& c : cases) {
        const std::optional<QString> failure = FolderWatch::probe(c.folder);
        if (!c.failure) {
            EXPECT_FALSE(failure) << c.name << ": " << failure.value_or("").toStdString();
            // The probe file is gone again.
            EXPECT_TRUE(QDir(c.folder).entryList({".velnora-probe*"}, QDir::Files | QDir::Hidden).isEmpty())
                << c.name;
        } else {
            ASSERT_TRUE(failure) << c.name;
            EXPECT_TRUE(failure->startsWith(QString::fromUtf8(c.failure)))
                << c.name << ": " << failure->toStdString();
        }
    }
    EXPECT_EQ(modeOf(root + "/new"), 0700u);
    EXPECT_EQ(modeOf(root + "/new/Record"), 0700u);
}

// A stick pulled and plugged back: failed, then ok on request; and ok by
// itself while nobody asks, through the retries of a failing folder.
TEST(FolderWatchTest, AFailingFolderIsReportedAndClearsOnRequestAndByItself) {
    for (const bool byItself : {false, true}) {
        SCOPED_TRACE(byItself ? "by itself" : "on request");
        const QString folder = tempFolder("watch") + "/Record";
        breakFolder(folder);
        FolderWatch watch(FolderWatch::Timings{std::chrono::milliseconds(byItself ? 20 : 600000),
                                               std::chrono::milliseconds(600000)});
        Results results(watch, folder);
        watch.check(folder);
        ASSERT_TRUE(results.waitFor(1));
        ASSERT_TRUE(results.said.front().startsWith("failed: ")) << results.said.front().toStdString();
        EXPECT_TRUE(watch.failing(folder));

        fixFolder(folder);
        if (!byItself) watch.check(folder);
        ASSERT_TRUE(testenv::waitUntil([&] { return results.said.last() == "ok"; }))
            << results.said.join(" | ").toStdString();
        EXPECT_FALSE(watch.failing(folder));
        EXPECT_EQ(modeOf(folder), 0700u);
    }
}

// Requests while a check runs return at once and become one more check after
// it, which sees the folder as it is then; nothing queues up behind a hang.
TEST(FolderWatchTest, RequestsDuringARunningCheckReturnAtOnceAndBecomeOneMoreCheck) {
    const QString folder = tempFolder("merge") + "/Record";
    FolderWatch watch;
    Results results(watch, folder);
    Held held(watch);

    watch.check(folder);
    ASSERT_TRUE(testenv::waitUntil([&] { return held.latch->count() == 1; }));
    // The check is held on its worker; the window thread goes on.
    for (int i = 0; i < 3; ++i)
        watch.check(folder);
    EXPECT_TRUE(watch.checking(folder));
    EXPECT_TRUE(results.said.isEmpty());
    breakFolder(folder);

    held.latch->release();
    ASSERT_TRUE(testenv::waitUntil([&] { return results.said.size() >= 2 && !watch.checking(folder); }));
    ASSERT_EQ(results.said.size(), 2) << results.said.join(" | ").toStdString();
    EXPECT_EQ(results.said[0], "ok");
    EXPECT_TRUE(results.said[1].startsWith("failed: ")) << results.said[1].toStdString();
    EXPECT_EQ(held.latch->count(), 2);
}

// A check that hangs (a dead network mount) is a failure to the desk until it answers.
TEST(FolderWatchTest, ACheckThatDoesNotAnswerIsReportedFailedUntilItsResultComes) {
    const QString folder = tempFolder("hang");
    FolderWatch watch(FolderWatch::Timings{std::chrono::milliseconds(600000), std::chrono::milliseconds(30)});
    Results results(watch, folder);
    Held held(watch);
    watch.check(folder);
    ASSERT_TRUE(results.waitFor(1));
    EXPECT_EQ(results.said, QStringList({"failed: does not answer"}));
    EXPECT_TRUE(watch.checking(folder));
    EXPECT_TRUE(watch.failing(folder));
    held.latch->release();
    ASSERT_TRUE(results.waitFor(2));
    EXPECT_EQ(results.said.last(), "ok");
    EXPECT_FALSE(watch.failing(folder));
}

// The desk chose another folder while the old one's check was on its way.
TEST(FolderWatchTest, AForgottenFolderReportsNothingMore) {
    const QString folder = tempFolder("forget");
    FolderWatch watch;
    Results results(watch, folder);
    Held held(watch);
    watch.check(folder);
    ASSERT_TRUE(testenv::waitUntil([&] { return held.latch->count() == 1; }));
    watch.forget(folder);
    EXPECT_FALSE(watch.checking(folder));
    held.latch->release();
    // The forgotten check's worker has ended (so its result is posted) and what was posted has run.
    ASSERT_TRUE(platform::drainRetired(std::chrono::seconds(10)));
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(results.said.isEmpty()) << results.said.join(" | ").toStdString();

    watch.check(folder); // watched afresh
    ASSERT_TRUE(results.waitFor(1));
    EXPECT_EQ(results.said, QStringList({"ok"}));
}

// A stick pulled while nobody records: the light look says so by itself and
// makes nothing; the next full check (a retry, or a request as before a
// recording) makes the folder again where it can.
TEST(FolderWatchTest, AFolderRemovedWhileNobodyRecordsIsSaidByItself) {
    const QString folder = tempFolder("pulled") + "/Record";
    FolderWatch watch(FolderWatch::Timings{std::chrono::milliseconds(600000), std::chrono::milliseconds(600000),
                                           std::chrono::milliseconds(20)});
    Results results(watch, folder);
    watch.check(folder);
    ASSERT_TRUE(results.waitFor(1));
    ASSERT_EQ(results.said.front(), "ok");
    // Looked at again and again while fine, saying so each time.
    ASSERT_TRUE(results.waitFor(3));
    EXPECT_TRUE(QDir(folder).entryList({".velnora-probe*"}, QDir::Files | QDir::Hidden).isEmpty());

    std::filesystem::remove_all(folder.toStdString());
    ASSERT_TRUE(testenv::waitUntil([&] { return results.said.last() == "failed: is missing"; }))
        << results.said.join(" | ").toStdString();
    EXPECT_TRUE(watch.failing(folder));
    EXPECT_FALSE(QFileInfo::exists(folder));

    watch.check(folder);
    ASSERT_TRUE(testenv::waitUntil([&] { return results.said.last() == "ok"; }))
        << results.said.join(" | ").toStdString();
    EXPECT_TRUE(QFileInfo(folder).isDir());
}
