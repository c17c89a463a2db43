/*
 * Wraps one anonymous pipe whose two descriptors are closed by the destructor. Reading first asks
 * the kernel how many bytes are waiting (FIONREAD) and never asks for more, so a read cannot wait
 * on an empty pipe. The copy helpers loop over read and write in 4096-byte pieces, and write loops
 * until every byte is taken or a non-blocking end is full.
 */
#include "sip/Pipe.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <istream>
#include <ostream>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
constexpr std::size_t Piece = 4096;
}

Pipe::Pipe(std::size_t size) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    readHandle_ = fds[0];
    writeHandle_ = fds[1];
    if (size > 0)
        ::fcntl(writeHandle_, F_SETPIPE_SZ, static_cast<int>(std::min<std::size_t>(size, 1u << 20)));
}

Pipe::~Pipe() {
    if (readHandle_ >= 0) ::close(readHandle_);
    if (writeHandle_ >= 0) ::close(writeHandle_);
}

std::optional<std::size_t> Pipe::available() const {
    int n = 0;
    if (readHandle_ < 0 || ::ioctl(readHandle_, FIONREAD, &n) != 0 || n < 0) return std::nullopt;
    return static_cast<std::size_t>(n);
}

std::optional<std::size_t> Pipe::read(void* buffer, std::size_t size) {
    const auto waiting = available();
    if (!waiting) return std::nullopt;
    const std::size_t want = std::min(size, *waiting);
    // Nothing is waiting, so read is not called at all, because it would wait for the writer.
    if (want == 0) return 0;
    ssize_t got;
    do {
        got = ::read(readHandle_, buffer, want);
    } while (got < 0 && errno == EINTR);
    // Zero bytes here means end of file, which is reported as a failure, unlike the 0 returned
    // just above.
    if (got <= 0) return std::nullopt;
    return static_cast<std::size_t>(got);
}

std::optional<std::vector<uint8_t>> Pipe::readBytes(std::size_t count) {
    std::string bytes;
    if (!copyToString(bytes, count)) return std::nullopt;
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::optional<std::size_t> Pipe::copyToString(std::string& out, std::size_t count) {
    const auto waiting = available();
    if (!waiting) return std::nullopt;
    // The amount waiting is taken once at the start. Bytes that arrive during the copy are left
    // for the next call.
    const std::size_t want = count > 0 ? std::min(*waiting, count) : *waiting;
    std::size_t moved = 0;
    char buf[Piece];
    while (moved < want) {
        const auto got = read(buf, std::min(Piece, want - moved));
        // Bytes already appended stay in out even though the call reports failure.
        if (!got || *got == 0) return std::nullopt;
        out.append(buf, *got);
        moved += *got;
    }
    return moved;
}

std::optional<std::size_t> Pipe::copyToStream(std::ostream& stream, std::size_t count) {
    std::string bytes;
    const auto moved = copyToString(bytes, count);
    if (moved && *moved > 0) stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return moved;
}

std::optional<std::size_t> Pipe::copyFromStream(std::istream& stream, std::size_t count) {
    if (count == 0) {
        const auto here = stream.tellg();
        stream.seekg(0, std::ios::end);
        const auto end = stream.tellg();
        stream.seekg(here);
        // A failed tellg gives -1 and makes the call write nothing. Otherwise a stream at offset
        // 10 of 100 yields count 90.
        if (here < 0 || end < here) return 0;
        count = static_cast<std::size_t>(end - here);
    }
    std::size_t written = 0;
    char buf[Piece];
    while (written < count) {
        stream.read(buf, static_cast<std::streamsize>(std::min(Piece, count - written)));
        const auto got = static_cast<std::size_t>(stream.gcount());
        if (got == 0) break;
        std::size_t off = 0;
        while (off < got) {
            const auto n = write(buf + off, got - off);
            // A non-blocking pipe that is full takes 0 bytes, and that fails the whole copy.
            if (!n || *n == 0) return std::nullopt;
            off += *n;
        }
        written += got;
    }
    return written;
}

std::optional<std::size_t> Pipe::write(const void* buffer, std::size_t size) {
    if (writeHandle_ < 0) return std::nullopt;
    std::size_t done = 0;
    const auto* p = static_cast<const char*>(buffer);
    while (done < size) {
        const ssize_t n = ::write(writeHandle_, p + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // A write of 10 bytes into room for 4 returns 4.
            if (errno == EAGAIN) break; // non-blocking and full: the caller keeps the rest
            return std::nullopt;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

void Pipe::setWriteNonBlocking(bool on) {
    if (writeHandle_ < 0) return;
    const int flags = ::fcntl(writeHandle_, F_GETFL);
    // The other status flags are kept; only O_NONBLOCK is switched.
    if (flags >= 0) ::fcntl(writeHandle_, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK));
}

void Pipe::closeWriteHandle() {
    if (writeHandle_ >= 0) ::close(writeHandle_);
    // Setting -1 stops the destructor from closing the descriptor again and makes later writes
    // return nothing.
    writeHandle_ = -1;
}
