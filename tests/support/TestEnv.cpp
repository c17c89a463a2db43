/*
 * Gives the tests a shared temporary root, numbered folders under it, event-loop waits, whole-file
 * read and write, and loopback listening sockets. The root must be set through setTempRoot before
 * makeTempDir is used. waitUntil and spin pump Qt events on the calling thread in short slices
 * with 2 ms sleeps, so queued signals and timers run while they wait. Only waitUntil's bound
 * passes through hangGuard.
 */
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testenv {

namespace {
std::string g_root;
// Atomic, so folders made from several threads get distinct numbers: prefix "t" gives t1, t2 and
// so on.
std::atomic<int> g_counter{0};
} // namespace

void setTempRoot(const std::string& root) {
    g_root = root;
}

const std::string& tempRoot() {
    return g_root;
}

std::string makeTempDir(const std::string& prefix) {
    std::string p = g_root + "/" + prefix + std::to_string(++g_counter);
    // mkdir fails on an existing path, so a folder is never reused; any failure throws.
    if (::mkdir(p.c_str(), 0700) != 0) throw std::runtime_error("cannot create " + p);
    return p;
}

namespace {
// A wait's bound only stops a hang. Under the address and thread checkers the
// program runs several times slower, and on a busy machine its background
// threads get a small share of the processor, so the short bounds grow there.
int hangGuard(int timeoutMs) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr int Slower = 6, Longest = 60000;
    // Example: 5000 ms becomes 30000, and 20000 ms would be 120000 but is capped at 60000. Bounds
    // of 60000 or more are kept as they are.
    if (timeoutMs < Longest) return std::min(timeoutMs * Slower, Longest);
#endif
    return timeoutMs;
}
} // namespace

bool waitUntil(const std::function<bool()>& pred, int timeoutMs) {
    timeoutMs = hangGuard(timeoutMs);
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        // pred is asked once more on time out, so a condition that came true during the last sleep
        // still counts.
        if (t.elapsed() > timeoutMs) return pred();
        // Each slice handles pending events for at most 10 ms. The sleep that follows lets other
        // threads run instead of spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

void spin(int ms) {
    QElapsedTimer t;
    t.start();
    // For ms of zero or less the loop does not run and no events are processed.
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

std::string assetsDir() {
    const char* v = std::getenv("VN_ASSETS_DIR");
    return v ? v : std::string(VN_SOURCE_DIR) + "/assets";
}

std::string readFile(const std::string& path) {
    // A missing or unreadable file gives an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

int listenLoopback(uint16_t* port, int backlog) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // The zeroed address leaves port 0, so the system picks the port; getsockname reads it back
    // into a.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("cannot listen on loopback");
    if (port) *port = ntohs(a.sin_port);
    return fd;
}

uint16_t unusedLoopbackPort() {
    uint16_t port = 0;
    ::close(listenLoopback(&port));
    return port;
}

} // namespace testenv
