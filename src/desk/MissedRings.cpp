/*
 * Keeps the missed-ring list in memory and mirrors each change into a JSON file in the data
 * folder. load reads the file, hands its bytes to decodeMissedRings, and sends a file it cannot
 * read, finds too large or finds damaged to setAside. add, markSeen and clear change content_ and
 * then call save, which rewrites the whole file through replaceFile. Two flags steer writing:
 * keepOffDisk_, set when a bad file could not be renamed, makes save return at once; writeFailing_
 * remembers the last save's outcome, so a run of failures logs once and the first success after it
 * logs once.
 */
#include "desk/MissedRings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A list of 100 rings is some 20 KiB; a file far larger is not ours.
constexpr qint64 MaxFileSize = 1 << 20;

// Replaces path by bytes in one step: a reader (or a crash) sees the old file
// or the new one, never half of one. Returns the reason when it could not.
std::optional<QString> replaceFile(const QString& path, const QByteArray& bytes) {
    // mkostemp fills the six X's with a unique name and creates the file beside the target, so the
    // rename below stays within one file system.
    const QByteArray target = QFile::encodeName(path);
    QByteArray tmp = target + ".XXXXXX";
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC); // mode 0600
    if (fd < 0) return QString::fromLocal8Bit(std::strerror(errno));
    int err = 0;
    // Loops until every byte is written: a short write advances done and goes on, EINTR retries,
    // and any other error ends the loop with err set.
    for (qsizetype done = 0; done < bytes.size() && !err;) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno != EINTR)
            err = errno;
    }
    // Flushed before the rename, so the target name never points at bytes that are still only in
    // the cache.
    if (!err && ::fsync(fd) != 0) err = errno;
    // A failing close counts as well, but never hides an earlier error.
    if (::close(fd) != 0 && !err) err = errno;
    // Only a fully written and flushed file is renamed, and rename replaces the target in one
    // step.
    if (!err && ::rename(tmp.constData(), target.constData()) != 0) err = errno;
    // On any failure the temporary file is removed and the old file stays as it was.
    if (err) {
        ::unlink(tmp.constData());
        return QString::fromLocal8Bit(std::strerror(err));
    }
    // The rename itself reaches the disk with the folder.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    // If the folder cannot be opened or synced, nothing is reported: the new file is already in
    // place.
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return std::nullopt;
}

} // namespace

MissedRings::MissedRings(const QString& dataFolder, QObject* parent)
    : QObject(parent), path_(QDir(dataFolder).filePath(FileName)) {}

void MissedRings::load() {
    // Kept so that countChanged goes out only when reading the file changed the badge.
    const int unseenBefore = content_.unseen;
    QFile file(path_);
    // A missing file leaves the list empty and emits nothing.
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly)) {
        setAside(QStringLiteral("it cannot be read (%1)").arg(file.errorString()));
        return;
    }
    // Checked before readAll, so an oversized file is never read into memory.
    if (file.size() > MaxFileSize) {
        file.close();
        setAside(QStringLiteral("it is too large (%1 bytes)").arg(file.size()));
        return;
    }
    const QByteArray bytes = file.readAll();
    const bool readFailed = file.error() != QFileDevice::NoError;
    const QString readError = file.errorString();
    file.close();
    if (readFailed) {
        setAside(QStringLiteral("it cannot be read (%1)").arg(readError));
        return;
    }
    // With damage, content_ still takes every ring that could be read; the file goes aside, and
    // save writes those rings into a new sound file unless the bad one could not be moved.
    MissedRingsDecoded decoded = decodeMissedRings(bytes, Capacity);
    content_ = std::move(decoded.content);
    if (!decoded.damage.isEmpty()) {
        setAside(QStringLiteral("it is damaged: %1").arg(decoded.damage));
        if (!keepOffDisk_) save(); // what could be read, in a sound file again
    }
    emit changed();
    if (content_.unseen != unseenBefore) emit countChanged(content_.unseen);
}

// Takes the first free name: .bad, then .bad.2 up to .bad.999; if all are taken, .bad.999 is tried
// and the rename fails.
void MissedRings::setAside(const QString& why) {
    QString aside = path_ + ".bad";
    for (int n = 2; QFileInfo::exists(aside) && n < 1000; ++n)
        aside = path_ + ".bad." + QString::number(n);
    // QFile::rename never replaces an existing file.
    if (QFile::rename(path_, aside)) {
        emit logMessage(QStringLiteral("Missed rings file %1: %2; kept aside as %3")
                            .arg(path_, why, QFileInfo(aside).fileName()));
        return;
    }
    // With nowhere to move the bad file, save skips every write from now on, so the damaged file
    // is never written over.
    keepOffDisk_ = true;
    emit logMessage(
        QStringLiteral("Missed rings file %1: %2, and it cannot be set aside; it is left as it is "
                       "and missed rings are kept in memory only until the next start")
            .arg(path_, why));
}

// At capacity, with 100 rings and 100 unseen, the new ring pushes out the oldest; the list stays
// at 100 and unseen is capped at 100 rather than 101.
void MissedRings::add(const MissedRing& ring) {
    MissedRing r = ring;
    r.time = r.time.toUTC();
    auto& rings = content_.rings;
    rings.push_back(std::move(r));
    if (static_cast<int>(rings.size()) > Capacity) rings.erase(rings.begin());
    content_.unseen = std::min(content_.unseen + 1, static_cast<int>(rings.size()));
    // A failed save keeps the ring in memory; the signals go out either way.
    save();
    emit changed();
    emit countChanged(content_.unseen);
}

void MissedRings::markSeen() {
    // Only the count changes here, so changed is not emitted.
    if (content_.unseen == 0) return;
    content_.unseen = 0;
    save();
    emit countChanged(0);
}

void MissedRings::clear() {
    if (content_.rings.empty()) return;
    const bool hadUnseen = content_.unseen != 0;
    // Resets the rings and unseen together.
    content_ = {};
    save();
    emit changed();
    if (hadUnseen) emit countChanged(0);
}

void MissedRings::save() {
    if (keepOffDisk_) return;
    const std::optional<QString> error = replaceFile(path_, encodeMissedRings(content_));
    // Only the change between failing and working is logged: the first failure, and the first
    // success after failures.
    if (error && !writeFailing_) {
        emit logMessage(QStringLiteral("Missed rings cannot be saved to %1 (%2); they are kept in memory")
                            .arg(path_, *error));
    } else if (!error && writeFailing_) {
        emit logMessage(QStringLiteral("Missed rings are saved to %1 again").arg(path_));
    }
    writeFailing_ = error.has_value();
}
