/*
 * Keeps one Lane per watched folder and runs probe() for it on a platform::Worker, whose result is
 * posted back to finished() on the object's thread. Each check gets a fresh number. A stale result
 * or hang alarm (from a forgotten lane or an earlier check) no longer matches the lane's running
 * number and is ignored. Two timers drive repeats. retry_ runs full checks of failing folders and
 * lives only while some lane fails. watch_ runs light checks of healthy idle folders and lives
 * while any lane exists. updateTimers() switches both after every change.
 */
#include "desk/FolderWatch.h"

#include "platform/Dispatch.h"
#include "platform/Worker.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

QString errorText(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

// Creates the folder and its missing parents, owner only (recordings and
// snapshots show visitors); 0 or the reason it could not.
int makeFolder(const QByteArray& path) {
    // Walks the path one component at a time, starting after the root slash: "/a/b" stats or makes
    // "/a", then "/a/b", and stops once the whole path is done.
    for (qsizetype end = path.indexOf('/', 1);; end = path.indexOf('/', end + 1)) {
        const QByteArray part = end < 0 ? path : path.left(end);
        struct stat st {};
        if (::stat(part.constData(), &st) == 0) {
            // An existing component that is not a folder ends the walk with ENOTDIR.
            if (!S_ISDIR(st.st_mode)) return ENOTDIR;
        } else if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST) {
            // EEXIST is accepted because the folder may appear between the stat and the mkdir.
            return errno;
        }
        if (end < 0) return 0;
    }
}

// Why the file system holding the folder takes no new file: read-only, or
// too full for a recording; nothing when it takes one.
std::optional<QString> fileSystemProblem(const QByteArray& path) {
    struct statvfs fs {};
    // f_bavail counts blocks free to an unprivileged user. For example, 200 blocks of 4096 bytes
    // is 819200, below LeastFreeBytes (1048576), so this reports ENOSPC.
    if (::statvfs(path.constData(), &fs) != 0) return std::nullopt; // the write says the rest
    if (fs.f_flag & ST_RDONLY) return QStringLiteral("cannot be written: %1").arg(errorText(EROFS));
    // A file system that counts no blocks (some virtual ones) says nothing by its count.
    if (fs.f_blocks > 0 && static_cast<qint64>(fs.f_bavail) * static_cast<qint64>(fs.f_frsize) <
                               FolderWatch::LeastFreeBytes)
        return QStringLiteral("cannot be written: %1").arg(errorText(ENOSPC));
    return std::nullopt;
}

} // namespace

FolderWatch::FolderWatch(Timings timings, QObject* parent) : QObject(parent), timings_(timings) {
    // Both timers are only configured here; updateTimers() starts them once a lane exists.
    retry_.setInterval(timings_.retryInterval);
    connect(&retry_, &QTimer::timeout, this, &FolderWatch::retryFailing);
    watch_.setInterval(timings_.watchInterval);
    connect(&watch_, &QTimer::timeout, this, &FolderWatch::lookAtHealthy);
}

FolderWatch::~FolderWatch() {
    // Running checks are not waited for here; each worker is handed to retire().
    for (auto& [folder, lane] : lanes_)
        platform::retire(std::move(lane.worker));
}

std::optional<QString> FolderWatch::probe(const QString& folder, Look look) {
    if (folder.isEmpty()) return QStringLiteral("no folder is set");
    if (!folder.startsWith(QLatin1Char('/'))) return QStringLiteral("not a full folder path");
    const QByteArray path = QFile::encodeName(folder);
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) {
        // A missing folder, or a file where a parent should be, is the only stat failure that
        // leads to creating the folder; any other errno is reported as it is.
        if (errno != ENOENT && errno != ENOTDIR)
            return QStringLiteral("cannot be read: %1").arg(errorText(errno));
        // A light look never creates anything, so a deleted folder is only reported as missing.
        if (look == Look::Light) return QStringLiteral("is missing");
        if (const int err = makeFolder(path))
            return QStringLiteral("cannot be created: %1").arg(errorText(err));
    } else if (!S_ISDIR(st.st_mode)) {
        return QStringLiteral("is a file, not a folder");
    }
    if (look == Look::Light) {
        if (::access(path.constData(), W_OK | X_OK) != 0)
            return QStringLiteral("cannot be written: %1").arg(errorText(errno));
        return fileSystemProblem(path);
    }
    // Permission bits say little (root, read-only mounts, a full disk, ACLs):
    // a real file says it all.
    QByteArray probeFile = path + "/.velnora-probe-XXXXXX";
    // mkostemp replaces the XXXXXX with a unique name, so probes of the same folder never collide.
    const int fd = ::mkostemp(probeFile.data(), O_CLOEXEC);
    if (fd < 0) return QStringLiteral("cannot be written: %1").arg(errorText(errno));
    int err = 0;
    ssize_t n;
    do
        n = ::write(fd, "\n", 1);
    while (n < 0 && errno == EINTR);
    // A write that returns 0 bytes is treated as a full disk.
    if (n != 1)
        err = n < 0 ? errno : ENOSPC;
    else if (::fsync(fd) != 0 && errno != EINVAL) // a full disk shows here on some file systems
        err = errno;
    ::close(fd);
    ::unlink(probeFile.constData());
    if (err) return QStringLiteral("cannot be written: %1").arg(errorText(err));
    // Even after the write succeeds, the free-space limit applies: less than 1 MiB free still
    // fails.
    return fileSystemProblem(path);
}

bool FolderWatch::checking(const QString& folder) const {
    const auto it = lanes_.find(folder);
    return it != lanes_.end() && it->second.running != 0;
}

bool FolderWatch::failing(const QString& folder) const {
    const auto it = lanes_.find(folder);
    return it != lanes_.end() && it->second.failing;
}

void FolderWatch::check(const QString& folder) {
    Lane& lane = lanes_[folder];
    // While a check runs, repeated requests only set the flag, so at most one more check follows.
    if (lane.running) {
        lane.again = true;
        return;
    }
    start(folder, lane);
}

void FolderWatch::forget(const QString& folder) {
    const auto it = lanes_.find(folder);
    if (it == lanes_.end()) return;
    platform::retire(std::move(it->second.worker));
    lanes_.erase(it);
    updateTimers();
}

void FolderWatch::start(const QString& folder, Lane& lane, Look look) {
    // Numbers start at 1, so 0 in Lane::running means "no check running".
    const quint64 number = nextNumber_++;
    lane.running = number;
    lane.again = false;
    lane.saidHung = false;
    lane.worker = std::make_unique<platform::Worker>();
    // The hook is copied at start, so a later setTestHooks does not change a check already
    // running.
    lane.worker->start([receiver = platform::Receiver(this), this, folder, number, look,
                        hook = testHooks_.checked](std::stop_token) {
        std::optional<QString> failure;
        try {
            failure = probe(folder, look);
        } catch (...) {
            // Any exception from the probe becomes a failure rather than leaving the lane running
            // forever.
            failure = QStringLiteral("cannot be checked");
        }
        if (hook) hook(folder);
        receiver.post([this, folder, number, failure] { finished(folder, number, failure); });
    });
    // The alarm fires even if the check has finished; hung() then finds a different number and
    // does nothing.
    QTimer::singleShot(timings_.hangBound, this, [this, folder, number] { hung(folder, number); });
}

void FolderWatch::finished(const QString& folder, quint64 number, const std::optional<QString>& failure) {
    const auto it = lanes_.find(folder);
    // After forget(), or once a newer check has replaced this one, the result is dropped without a
    // signal.
    if (it == lanes_.end() || it->second.running != number) return; // forgotten meanwhile
    Lane& lane = it->second;
    // It has handed its result over and is returning: joined on the reaper, never here.
    platform::retire(std::move(lane.worker));
    lane.running = 0;
    lane.failing = failure.has_value();
    // The follow-up check starts before the signal, so a slot that calls checking() already sees
    // it running.
    if (lane.again) start(folder, lane);
    updateTimers();
    if (failure)
        emit folderFailed(folder, *failure);
    else
        emit folderOk(folder);
}

void FolderWatch::hung(const QString& folder, quint64 number) {
    const auto it = lanes_.find(folder);
    // Only the first alarm for a running check is reported; setting failing turns on retry_.
    if (it == lanes_.end() || it->second.running != number || it->second.saidHung) return;
    it->second.saidHung = true;
    it->second.failing = true;
    updateTimers();
    emit folderFailed(folder, QStringLiteral("does not answer"));
}

void FolderWatch::retryFailing() {
    // Folders of a hung check are asked again too: that request waits for the running one.
    for (auto& [folder, lane] : lanes_)
        if (lane.failing && !lane.again) check(folder);
}

void FolderWatch::lookAtHealthy() {
    // A light look that fails marks the lane failing, so its next look is a full retry, which may
    // recreate the folder.
    for (auto& [folder, lane] : lanes_)
        if (!lane.failing && !lane.running) start(folder, lane, Look::Light);
}

void FolderWatch::updateTimers() {
    const bool anyFailing =
        std::any_of(lanes_.begin(), lanes_.end(), [](const auto& l) { return l.second.failing; });
    // An active retry_ is not restarted, so new failures do not push back its next tick.
    if (anyFailing && !retry_.isActive())
        retry_.start();
    else if (!anyFailing)
        retry_.stop();
    if (lanes_.empty())
        watch_.stop();
    else if (!watch_.isActive())
        watch_.start();
}
