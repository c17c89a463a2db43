/*
 * Simulates a door phone on a loopback address: one accept thread starts a thread per connection
 * (at most 32), and each reads HTTP requests and serves the endless MJPEG video, long-polled
 * events, relay lock requests or a 404. The public Simulator methods change state shared under
 * Impl::m and wake connection threads through each connection's eventfd. Reports wait in a queue
 * ordered by due time until a pending events request takes them. Fault switches (silence, hold,
 * server errors, close after one answer, video faults) shape what clients see. stop() ends the
 * accept thread first, then drops and joins every connection and finally closes sockets of
 * forgotten ones.
 */
#include "doorphone-sim/Simulator.h"

#include "doorphone-sim/FrameSource.h"
#include "doorphone-sim/Http.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace doorphonesim {

namespace {

using Clock = std::chrono::steady_clock;

// Checked just after reap(), so only connections whose threads have not ended count against this;
// a connection over the limit is closed right after accept.
constexpr int kMaxConnections = 32;
// Tested after complete requests are taken out of the buffer, so only the bytes of an unfinished
// request count.
constexpr size_t kMaxRequestBytes = 64 * 1024; // a client that never ends its request is dropped
// It has no Content-Length: the connection is closed right after it, which ends the body.
constexpr char kServerError[] = "HTTP/1.1 500 Server Error\r\n\r\nServer Error";
constexpr char kNotFound[] = "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nNot Found";
constexpr char kLockAnswer[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nOK";
constexpr char kStreamHead[] =
    "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=tojekonec\r\n\r\n"
    "--tojekonec\r\n";
constexpr char kTrailer[] = "\r\n--tojekonec\r\n";
// Same length as kTrailer with one letter of the boundary changed, so a client reads the right
// number of data bytes and then meets a wrong trailer.
constexpr char kBadTrailer[] = "\r\n--tojekonex\r\n";

bool isLoopback(const std::string& address) {
    in_addr a{};
    return ::inet_pton(AF_INET, address.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

// Adds one to the eventfd counter so a poll on it returns; several signals add up and one drain
// clears them all.
void signal(int efd) {
    const uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(efd, &one, sizeof one);
}

void drain(int efd) {
    uint64_t v;
    [[maybe_unused]] auto n = ::read(efd, &v, sizeof v);
}

// Rounds up, so a wait never ends before t (1.2 ms ahead gives 2), and clamps to 0 through one day
// so past times give 0 and the result fits poll's int timeout.
int msUntil(Clock::time_point t) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(t - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(ms, 0, 24 * 3600 * 1000));
}

// Picks the relay number out of "/cgi-bin/remctrl.sh?id=relayN"; 0 for anything else.
int relayOf(const std::string& target) {
    // Exact matches only; "relay3" or extra parameters give 0, which serve answers with a 404.
    if (target == "/cgi-bin/remctrl.sh?id=relay1") return 1;
    if (target == "/cgi-bin/remctrl.sh?id=relay2") return 2;
    return 0;
}

// Looser than relayOf: every target with this prefix is logged in lockReqs, including those that
// get a 404.
bool isLockPath(const std::string& target) {
    return target.rfind("/cgi-bin/remctrl.sh", 0) == 0;
}

// For example item("CALL", "O") gives CALL="O" followed by CRLF.
std::string item(const char* key, const std::string& value) {
    return std::string(key) + "=\"" + value + "\"\r\n";
}

} // namespace

// One accepted connection. fd and done are guarded by Impl::m: the thread closes
// its own socket under that lock, so another thread may shut it down without
// ever touching a closed (and maybe reused) descriptor.
struct Conn {
    int fd = -1;
    int wake = -1; // eventfd: something changed (reports queued, silence, stop, drop)
    // Set under m right after the thread has closed or kept its socket; reap and openConnections
    // go by it.
    bool done = false;
    // Set by dropAllLocked, which also shuts the socket down, so the thread closes it when it
    // ends.
    std::atomic<bool> dropped{false};
    std::atomic<bool> forgotten{false}; // abandoned like a rebooting device: never closed by us
    // Runs runConnection on this Conn; joined by reap once done, or by stop.
    std::thread thread;
};

// A queued events answer (or part of one).
struct Report {
    Clock::time_point due;
    std::string bytes;
    bool alone = false; // a raw answer: never merged with other reports
    // With splitAt 0 or at least bytes.size(), writeAnswer sends it in one write.
    size_t splitAt = 0; // > 0: written in two pieces
    // Pause between the two pieces; sendRawSplit makes negative values 0.
    int gapMs = 0;
    int relayTag = 0; // the "S0" of a pulsed relay, so that a new pulse can move it
};

struct Simulator::Impl {
    // Width and height are clamped to 8..4096 and fps to 1..100; the period is 1000000 / fps
    // microseconds, e.g. 25 fps gives 40000 us and 3 fps gives 333333 us by integer division.
    explicit Impl(Config c)
        : cfg(std::move(c)),
          frames(std::clamp(cfg.width, 8, 4096), std::clamp(cfg.height, 8, 4096), cfg.name),
          framePeriod(std::chrono::microseconds(1000000 / std::clamp(cfg.fps, 1, 100))) {}

    const Config cfg;
    FrameSource frames;
    const Clock::duration framePeriod;
    // sendPart picks the frame from the time since epoch, so all video connections send the same
    // frame at the same moment.
    const Clock::time_point epoch = Clock::now();

    std::mutex control; // start / stop
    bool isRunning = false;
    int listenFd = -1;
    int acceptWake = -1;
    std::thread acceptThread;
    // Kept after stop, so a restart binds the same port again.
    std::atomic<uint16_t> boundPort{0};
    std::atomic<bool> stopping{false};

    mutable std::mutex m;
    std::vector<std::unique_ptr<Conn>> conns;
    std::vector<int> forgottenFds; // sockets of forgotten connections, closed only by stop()
    std::vector<Report> queue;     // ordered by due time, FIFO among equal times
    std::string eventsKind = "[event]";
    bool silent = false, hold = false, call = false;
    bool serverErrors = false, closeAfterAnswer = false;
    VideoFaults faults;
    std::vector<std::string> lockReqs;
    int videoConns = 0, eventsConns = 0, eventsReqs = 0, framesOut = 0;
    std::shared_ptr<const std::string> lastJpeg;
    // Time each relay's pulse ends, indexed by relay number 1 or 2; index 0 is never used.
    Clock::time_point relayOffAt[3]{};

    // --- state shared with the connection threads -------------------------------------

    void wakeAllLocked() {
        // Ended connections are skipped; each woken thread rechecks the queue and flags itself.
        for (auto& c : conns)
            if (!c->done) signal(c->wake);
    }

    void queueLocked(Report r) {
        // upper_bound on the due time puts a report after every one due at the same time, which
        // keeps FIFO order among equal times.
        auto pos = std::upper_bound(queue.begin(), queue.end(), r.due,
                                    [](Clock::time_point t, const Report& x) { return t < x.due; });
        queue.insert(pos, std::move(r));
        wakeAllLocked();
    }

    void queueReport(const std::string& body) {
        std::lock_guard lock(m);
        queueLocked(Report{Clock::now(), eventsKind + "\r\n" + body});
    }

    // A pulse queues S1 now and a tagged S0 at now plus the hold. A pulse during a hold only
    // removes the pending S0 and queues a later one, so with a 1000 ms hold, pulses at 0 and 600
    // ms give S1 at 0 and a single S0 at 1600 ms.
    void pulse(int n) {
        if (n != 1 && n != 2) return;
        const auto now = Clock::now();
        const std::string id = std::to_string(n);
        std::lock_guard lock(m);
        // relayOffAt starts at time_point{}, which lies before now, so a first pulse is never seen
        // as held.
        const bool held = now < relayOffAt[n];
        if (held) {
            std::erase_if(queue, [n](const Report& r) { return r.relayTag == n; });
        } else {
            queueLocked(Report{now, eventsKind + "\r\n" + item("MESSAGE", id + "S1")});
        }
        // A negative hold counts as 0, so S0 is due at once.
        relayOffAt[n] = now + std::chrono::milliseconds(std::max(cfg.relayHoldMs, 0));
        Report off{relayOffAt[n], eventsKind + "\r\n" + item("MESSAGE", id + "S0")};
        off.relayTag = n;
        queueLocked(std::move(off));
    }

    // The next answer for a held events request: every due report up to the
    // first one that must go alone, or that one alone.
    std::optional<Report> takeAnswer() {
        std::lock_guard lock(m);
        // Held or silent events send nothing; the queue keeps its reports for later.
        if (hold || silent || queue.empty()) return std::nullopt;
        const auto now = Clock::now();
        // The queue is ordered, so a front not yet due means nothing is due.
        if (queue.front().due > now) return std::nullopt;
        if (queue.front().alone) {
            Report r = std::move(queue.front());
            queue.erase(queue.begin());
            return r;
        }
        // The merged answer has splitAt 0 and goes in one write. With queue A, B (due), C (alone,
        // due), D, this answer is A+B, the next is C alone, then D.
        Report out{now, {}};
        size_t i = 0;
        for (; i < queue.size() && queue[i].due <= now && !queue[i].alone; ++i)
            out.bytes += queue[i].bytes;
        queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(i));
        return out;
    }

    // serve uses it as the poll timeout while an events request waits, so the thread wakes when a
    // report falls due; a report already due gives 0.
    std::optional<Clock::time_point> nextDue() const {
        std::lock_guard lock(m);
        if (hold || silent || queue.empty()) return std::nullopt;
        return queue.front().due;
    }

    bool isSilent() const {
        std::lock_guard lock(m);
        return silent;
    }
    bool answersErrors() const {
        std::lock_guard lock(m);
        return serverErrors;
    }
    bool closesAfterAnswer() const {
        std::lock_guard lock(m);
        return closeAfterAnswer;
    }

    bool authorized(const Request& r) const {
        // With either credential empty, no authorization is checked.
        if (cfg.user.empty() || cfg.password.empty()) return true;
        return hasHeaderLine(r, basicAuthLine(cfg.user, cfg.password));
    }

    // The first answer on each events connection, before any report.
    std::string settingsChunk() const {
        return "[setting]\r\n" + item("NET_HOSTNAME", cfg.name) + item("SIP_ACCOUNT_NAME", cfg.sipAccount) +
               item("TIME_BEFORE_CALL", cfg.timeBeforeCall) +
               item("SENSOR1_ENABLE", cfg.sensor1 ? "1" : "0") +
               item("SENSOR2_ENABLE", cfg.sensor2 ? "1" : "0");
    }

    // --- socket helpers for a connection thread --------------------------------------

    bool ending(const Conn& c) const { return stopping.load() || c.dropped.load() || c.forgotten.load(); }

    // A write never blocks for good: a peer that stops taking data (a black-holed
    // console) must not keep the connection from being stopped, dropped or forgotten.
    bool writeAll(Conn& c, const char* p, size_t n) {
        while (n > 0) {
            // Non-blocking send, so the thread stays free to notice stop, drop or forget through
            // its wake descriptor.
            const ssize_t k = ::send(c.fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (k < 0 && errno == EINTR) continue;
            if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd w[2] = {{c.fd, POLLOUT, 0}, {c.wake, POLLIN, 0}};
                // Waits with no timeout for the socket to take data or for a wake; after either it
                // rechecks ending.
                if (::poll(w, 2, -1) < 0 && errno != EINTR) return false;
                if (w[1].revents & POLLIN) drain(c.wake);
                if (ending(c)) return false;
                continue;
            }
            // A send of 0 bytes or an error other than those above ends the write with false.
            if (k <= 0) return false;
            p += k;
            n -= static_cast<size_t>(k);
        }
        return true;
    }
    bool writeAll(Conn& c, std::string_view s) { return writeAll(c, s.data(), s.size()); }

    // Sleeps ms, or less when the connection is asked to end; false then.
    bool pause(Conn& c, int ms) {
        // Other wake-ups, such as a report being queued, are drained and the wait resumes for the
        // time left.
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (!ending(c)) {
            const int left = msUntil(until);
            if (left <= 0) return true;
            pollfd p{c.wake, POLLIN, 0};
            if (::poll(&p, 1, left) > 0) drain(c.wake);
        }
        return false;
    }

    // True when the peer has closed (or reset) the connection and nothing is left to read.
    bool peerClosed(Conn& c) {
        char byte;
        // MSG_PEEK leaves any byte of a pipelined request unread.
        const ssize_t k = ::recv(c.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        return k == 0 || (k < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    }

    // Waits for the socket or the wake-up; false when the connection should end.
    enum class Woke { Socket, Other, End };
    Woke waitFor(Conn& c, int timeoutMs) {
        pollfd p[2] = {{c.fd, POLLIN, 0}, {c.wake, POLLIN, 0}};
        const int n = ::poll(p, 2, timeoutMs);
        // Checked before the poll result, so a stop, drop or forget wins over readable data.
        if (ending(c)) return Woke::End;
        if (n < 0) return errno == EINTR ? Woke::Other : Woke::End;
        if (p[1].revents & POLLIN) drain(c.wake);
        // Hang-up and error count as socket activity, so the recv that follows sees 0 or an error
        // and the connection ends.
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) return Woke::Socket;
        return Woke::Other;
    }

    // --- the connection ----------------------------------------------------------------

    void serve(Conn& c) {
        std::string in;
        std::deque<Request> requests;
        // eventsSeen counts each connection once in eventsConns; the first events request on a
        // connection gets settings and later ones get reports.
        bool eventsSeen = false, settingsSent = false;
        char buf[4096];
        for (;;) {
            if (ending(c)) return;
            // Answer what can be answered, in order; a held events request blocks the ones behind it.
            while (!requests.empty()) {
                const Request& r = requests.front();
                // One failing request gets a 500 and ends the connection, dropping requests behind
                // it.
                if (!authorized(r) || answersErrors()) {
                    writeAll(c, kServerError);
                    return;
                }
                // Video takes over the connection until it ends, and requests behind it are never
                // answered.
                if (r.target == "/video.mjpg") {
                    {
                        std::lock_guard lock(m);
                        ++videoConns;
                    }
                    video(c);
                    return;
                }
                if (r.target == "/events.txt") {
                    if (!eventsSeen) {
                        eventsSeen = true;
                        std::lock_guard lock(m);
                        ++eventsConns;
                    }
                    // The request stays at the front while silent, so requests behind it wait too.
                    if (isSilent()) break;
                    if (!settingsSent) {
                        settingsSent = true;
                        if (!writeAll(c, settingsChunk())) return;
                        if (closesAfterAnswer()) return;
                    } else {
                        // A console that dropped the channel must not use up a report.
                        if (peerClosed(c)) return;
                        auto answer = takeAnswer();
                        // Nothing due yet: the request stays first and the thread waits for a wake
                        // or the next due time.
                        if (!answer) break;
                        if (!writeAnswer(c, *answer)) return;
                    }
                } else if (const int n = relayOf(r.target)) {
                    // The OK goes out before the relay reports are queued.
                    if (!writeAll(c, kLockAnswer)) return;
                    pulse(n);
                } else {
                    if (!writeAll(c, kNotFound)) return;
                }
                // Popped only once answered, so a held events request is retried on every pass.
                requests.pop_front();
            }

            // With no pending request, or no report queued, poll waits only for the socket or a
            // wake.
            int timeout = -1;
            if (!requests.empty())
                if (auto due = nextDue()) timeout = msUntil(*due);
            const Woke w = waitFor(c, timeout);
            if (w == Woke::End) return;
            if (w != Woke::Socket) continue;
            const ssize_t k = ::recv(c.fd, buf, sizeof buf, 0);
            if (k < 0 && errno == EINTR) continue;
            // 0 is the peer closing; any other error also ends the connection.
            if (k <= 0) return;
            in.append(buf, static_cast<size_t>(k));
            // Requests are counted as they are read, before they are answered, so held events
            // requests count too.
            while (auto r = takeRequest(in)) {
                std::lock_guard lock(m);
                if (r->target == "/events.txt") ++eventsReqs;
                if (isLockPath(r->target)) lockReqs.push_back(r->raw);
                requests.push_back(std::move(*r));
            }
            if (in.size() > kMaxRequestBytes) return;
        }
    }

    bool writeAnswer(Conn& c, const Report& a) {
        // The second piece is sent only if the pause ran to its end, so a stop during the gap
        // leaves the answer cut.
        if (a.splitAt == 0 || a.splitAt >= a.bytes.size()) return writeAll(c, a.bytes);
        return writeAll(c, a.bytes.data(), a.splitAt) && pause(c, a.gapMs) &&
               writeAll(c, a.bytes.data() + a.splitAt, a.bytes.size() - a.splitAt);
    }

    // The endless multipart answer. Requests the client repeats on this
    // connection are read and ignored, as a real device does.
    void video(Conn& c) {
        // A snapshot taken under m; the loop takes a fresh one on every pass, so fault changes
        // apply to the next part.
        VideoFaults f;
        {
            std::lock_guard lock(m);
            f = faults;
        }
        if (f.serverError) {
            writeAll(c, kServerError);
            return;
        }
        if (!writeAll(c, kStreamHead)) return;
        if (closesAfterAnswer()) return;
        int sent = 0;
        // The first part goes out at once after the head.
        auto next = Clock::now();
        std::string part;
        char sink[4096];
        for (;;) {
            bool quiet;
            {
                std::lock_guard lock(m);
                f = faults;
                quiet = silent;
            }
            // Negative values switch these off; closeAfterFrames 3 ends the connection after three
            // parts.
            if (f.closeAfterFrames >= 0 && sent >= f.closeAfterFrames) return;
            quiet = quiet || (f.silenceAfterFrames >= 0 && sent >= f.silenceAfterFrames);
            const auto now = Clock::now();
            if (!quiet && now >= next) {
                if (!sendPart(c, f, part)) return;
                ++sent;
                next += framePeriod;
                if (next < now) next = now + framePeriod; // after a stall, no burst of late frames
                continue;
            }
            if (quiet) next = Clock::now(); // the first frame after silence goes out at once
            // While quiet there is no timeout: setSilent and setVideoFaults wake all threads so
            // the loop reads the new state.
            const Woke w = waitFor(c, quiet ? -1 : msUntil(next));
            if (w == Woke::End) return;
            if (w == Woke::Socket) {
                // Bytes sent by the client are read and thrown away; 0 means it closed.
                const ssize_t k = ::recv(c.fd, sink, sizeof sink, 0);
                if (k == 0 || (k < 0 && errno != EINTR)) return;
            }
        }
    }

    bool sendPart(Conn& c, const VideoFaults& f, std::string& part) {
        // At 25 fps (40 ms period), 1 s after epoch gives frame 25.
        const auto index = (Clock::now() - epoch) / framePeriod;
        auto jpeg = frames.frame(index);
        // A missing frame ends the connection.
        if (!jpeg) return false;
        if (f.badFirstByte && !jpeg->empty()) {
            // Copied before the change, so the frame the source handed out stays as it is.
            auto copy = std::make_shared<std::string>(*jpeg);
            (*copy)[0] = '\0';
            jpeg = std::move(copy);
        }
        // An empty picture gives a length of "0" unless lengthText replaces it.
        if (f.zeroLength) jpeg = std::make_shared<const std::string>();
        std::string length = std::to_string(jpeg->size());
        if (f.oversizedLength) length = "99999999999";
        // lengthText wins over the oversized length.
        if (!f.lengthText.empty()) length = f.lengthText;
        std::string title = cfg.name;
        // CR and LF in the name become spaces, so the title stays one header line.
        std::replace_if(
            title.begin(), title.end(), [](char ch) { return ch == '\r' || ch == '\n'; }, ' ');
        bool callNow;
        {
            std::lock_guard lock(m);
            callNow = call;
        }
        part.clear();
        part += "Content-Type: image/jpeg\r\nContent-Length: ";
        part += length;
        part += "\r\nX-Frame-Call: ";
        part += callNow ? '1' : '0';
        part += "\r\nTitle: ";
        part += title;
        part += "\r\n\r\n";
        part += *jpeg;
        part += f.badTrailer ? kBadTrailer : kTrailer;

        // Cuts outside the part and duplicates are dropped and the part's end is added. splitAt
        // {10, 0, 10, 5} on a 100-byte part gives 0..5, pause, 5..10, pause, 10..100.
        std::vector<size_t> cuts;
        for (size_t at : f.splitAt)
            if (at > 0 && at < part.size()) cuts.push_back(at);
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        cuts.push_back(part.size());
        size_t from = 0;
        for (size_t i = 0; i < cuts.size(); ++i) {
            if (i > 0 && !pause(c, f.splitGapMs)) return false;
            // writeChunkBytes further splits each piece into writes of at most that size, with no
            // pause between them.
            const size_t chunk = f.writeChunkBytes > 0 ? static_cast<size_t>(f.writeChunkBytes) : part.size();
            for (size_t p = from; p < cuts[i]; p += chunk)
                if (!writeAll(c, part.data() + p, std::min(chunk, cuts[i] - p))) return false;
            from = cuts[i];
        }
        // Counted and kept as the last frame only after the whole part went out.
        std::lock_guard lock(m);
        ++framesOut;
        lastJpeg = std::move(jpeg);
        return true;
    }

    // --- listening ---------------------------------------------------------------------

    void acceptLoop() {
        for (;;) {
            pollfd p[2] = {{listenFd, POLLIN, 0}, {acceptWake, POLLIN, 0}};
            const int n = ::poll(p, 2, -1);
            // stop sets stopping and then signals acceptWake, so this check ends the loop after
            // that poll.
            if (stopping.load()) return;
            if (n <= 0 || !(p[0].revents & POLLIN)) continue;
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                // Out of descriptors and the like: do not spin on a listen socket that stays readable.
                if (errno != EINTR && errno != ECONNABORTED) pauseAccept();
                continue;
            }
            // Ended connections are joined first so they do not count against kMaxConnections.
            reap();
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::lock_guard lock(m);
            // At the limit, or when eventfd fails, wake stays negative and the new socket is
            // closed.
            const int wake = conns.size() < static_cast<size_t>(kMaxConnections)
                                 ? ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)
                                 : -1;
            if (wake < 0) {
                ::close(fd);
                continue;
            }
            auto c = std::make_unique<Conn>();
            c->fd = fd;
            c->wake = wake;
            Conn* raw = c.get();
            // raw stays valid: the Conn's unique_ptr stays in conns until reap or stop has joined
            // this thread.
            c->thread = std::thread([this, raw] { runConnection(*raw); });
            conns.push_back(std::move(c));
        }
    }

    void pauseAccept() {
        // Waits 50 ms, or less when stop signals acceptWake.
        pollfd p{acceptWake, POLLIN, 0};
        ::poll(&p, 1, 50);
    }

    void runConnection(Conn& c) {
        serve(c);
        std::lock_guard lock(m);
        // A forgotten socket is kept open only when no drop or stop came as well; then it is
        // closed, after the write side is shut down.
        if (c.forgotten && !c.dropped && !stopping) {
            // The peer must see neither a close nor a reset: the socket stays
            // open, unread and unwritten, until the simulator stops.
            forgottenFds.push_back(c.fd);
        } else {
            ::shutdown(c.fd, SHUT_WR);
            ::close(c.fd);
        }
        // Both are set under m after the close, so dropAllLocked, which skips done connections,
        // never shuts down a closed descriptor.
        c.fd = -1;
        c.done = true;
    }

    // Joins the threads of connections that have ended.
    void reap() {
        // Threads are joined outside m, since an ending thread takes m in runConnection.
        std::vector<std::unique_ptr<Conn>> finished;
        {
            std::lock_guard lock(m);
            for (auto it = conns.begin(); it != conns.end();) {
                if ((*it)->done) {
                    finished.push_back(std::move(*it));
                    it = conns.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& c : finished) {
            c->thread.join();
            ::close(c->wake);
        }
    }

    void forgetAllLocked() {
        for (auto& c : conns) {
            if (c->done) continue;
            // Nothing is shut down: the thread leaves serve, and runConnection moves its socket
            // into forgottenFds.
            c->forgotten = true;
            signal(c->wake);
        }
    }

    void dropAllLocked() {
        for (auto& c : conns) {
            if (c->done) continue;
            c->dropped = true;
            ::shutdown(c->fd, SHUT_RDWR);
            signal(c->wake);
        }
    }

    bool start() {
        std::lock_guard g(control);
        // A second start while running succeeds without binding again.
        if (isRunning) return true;
        if (!isLoopback(cfg.address)) return false;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        // A port bound before is used again; cfg.port 0 lets the system pick one, read back by
        // getsockname.
        sa.sin_port = htons(boundPort.load() ? boundPort.load() : cfg.port);
        ::inet_pton(AF_INET, cfg.address.c_str(), &sa.sin_addr);
        socklen_t len = sizeof sa;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, SOMAXCONN) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
            ::close(fd);
            return false;
        }
        acceptWake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (acceptWake < 0) {
            ::close(fd);
            return false;
        }
        listenFd = fd;
        boundPort = ntohs(sa.sin_port);
        // Cleared before the accept thread starts, so a restart after stop accepts again.
        stopping = false;
        acceptThread = std::thread([this] { acceptLoop(); });
        isRunning = true;
        return true;
    }

    void stop() {
        std::lock_guard g(control);
        if (!isRunning) return;
        stopping = true;
        signal(acceptWake);
        // The accept thread is joined first, so no new Conn can appear while the rest are ended.
        acceptThread.join();
        ::close(listenFd);
        ::close(acceptWake);
        listenFd = acceptWake = -1;
        std::vector<std::unique_ptr<Conn>> all;
        {
            std::lock_guard lock(m);
            dropAllLocked();
            // Connections are taken out under m and joined outside it, since each thread locks m
            // at its end.
            all.swap(conns);
        }
        for (auto& c : all) {
            c->thread.join();
            ::close(c->wake);
        }
        {
            std::lock_guard lock(m);
            // Closed only after every thread is joined; threads that end now see stopping and
            // close their own sockets.
            for (int fd : forgottenFds)
                ::close(fd);
            forgottenFds.clear();
        }
        stopping = false;
        isRunning = false;
    }
};

Simulator::Simulator(Config c) : d_(std::make_unique<Impl>(std::move(c))) {}
Simulator::~Simulator() {
    // Ends every thread before Impl is destroyed.
    stop();
}

bool Simulator::start() {
    return d_->start();
}
void Simulator::stop() {
    d_->stop();
}
bool Simulator::running() const {
    std::lock_guard g(d_->control);
    return d_->isRunning;
}
uint16_t Simulator::port() const {
    // Before the first start this is the configured port.
    return d_->boundPort ? d_->boundPort.load() : d_->cfg.port;
}
const Config& Simulator::config() const {
    return d_->cfg;
}

void Simulator::ring() {
    {
        std::lock_guard lock(d_->m);
        // Set before the report, so video parts sent from now on carry X-Frame-Call 1.
        d_->call = true;
    }
    d_->queueReport(item("EVENT", "CALL") + item("CALL", "O"));
}
void Simulator::deskCall() {
    {
        std::lock_guard lock(d_->m);
        d_->call = true;
    }
    d_->queueReport(item("EVENT", "CALL") + item("CALL", "I"));
}
void Simulator::hangUp() {
    {
        std::lock_guard lock(d_->m);
        d_->call = false;
    }
    d_->queueReport(item("EVENT", "CALL") + item("CALL", ""));
}
// A plain report with no tag; pulses neither remove nor move it.
void Simulator::door(int n, bool open) {
    d_->queueReport(item("MESSAGE", std::to_string(n) + (open ? "D1" : "D0")));
}
// Untagged, so a later pulse's removal of its own S0 leaves this report alone.
void Simulator::relay(int n, bool on) {
    d_->queueReport(item("MESSAGE", std::to_string(n) + (on ? "S1" : "S0")));
}
void Simulator::pulseRelay(int n) {
    d_->pulse(n);
}

void Simulator::sendRaw(std::string chunk) {
    sendRawSplit(std::move(chunk), 0, 0);
}
void Simulator::sendRawSplit(std::string chunk, size_t at, int gapMs) {
    // Raw: no events kind is put in front, and as an alone report it is never merged with others.
    Report r{Clock::now(), std::move(chunk)};
    r.alone = true;
    r.splitAt = at;
    r.gapMs = std::max(gapMs, 0);
    std::lock_guard lock(d_->m);
    d_->queueLocked(std::move(r));
}

void Simulator::setEventsKind(std::string kind) {
    std::lock_guard lock(d_->m);
    d_->eventsKind = std::move(kind);
}
void Simulator::holdEvents(bool on) {
    std::lock_guard lock(d_->m);
    d_->hold = on;
    // Held requests wake and recheck; on release, due reports go out at once.
    d_->wakeAllLocked();
}
void Simulator::setSilent(bool on) {
    std::lock_guard lock(d_->m);
    d_->silent = on;
    d_->wakeAllLocked();
}
void Simulator::dropConnections() {
    std::lock_guard lock(d_->m);
    d_->dropAllLocked();
}
void Simulator::forgetConnections() {
    std::lock_guard lock(d_->m);
    d_->forgetAllLocked();
}
void Simulator::setServerErrors(bool on) {
    std::lock_guard lock(d_->m);
    d_->serverErrors = on;
    // Existing connections are dropped, so clients reconnect and get the 500.
    if (on) d_->dropAllLocked();
}
void Simulator::setCloseAfterAnswer(bool on) {
    std::lock_guard lock(d_->m);
    d_->closeAfterAnswer = on;
    // Existing connections are dropped, so each client's next connection gets one answer and is
    // closed.
    if (on) d_->dropAllLocked();
}
void Simulator::setVideoFaults(const VideoFaults& f) {
    std::lock_guard lock(d_->m);
    d_->faults = f;
    // Video loops waiting without a timeout while quiet are woken to read the new faults.
    d_->wakeAllLocked();
}

std::vector<std::string> Simulator::lockRequests() const {
    std::lock_guard lock(d_->m);
    return d_->lockReqs;
}
int Simulator::videoConnections() const {
    std::lock_guard lock(d_->m);
    return d_->videoConns;
}
int Simulator::eventsConnections() const {
    std::lock_guard lock(d_->m);
    return d_->eventsConns;
}
int Simulator::eventsRequests() const {
    std::lock_guard lock(d_->m);
    return d_->eventsReqs;
}
int Simulator::framesSent() const {
    std::lock_guard lock(d_->m);
    return d_->framesOut;
}
std::string Simulator::lastFrameJpeg() const {
    std::lock_guard lock(d_->m);
    // A copy, or empty before any part has been sent.
    return d_->lastJpeg ? *d_->lastJpeg : std::string();
}
int Simulator::openConnections() const {
    std::lock_guard lock(d_->m);
    // Connections whose threads have ended are not counted, including forgotten ones whose sockets
    // are still open.
    return static_cast<int>(
        std::count_if(d_->conns.begin(), d_->conns.end(), [](auto& c) { return !c->done; }));
}
bool Simulator::callActive() const {
    std::lock_guard lock(d_->m);
    return d_->call;
}

} // namespace doorphonesim
