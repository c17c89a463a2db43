/*
 * Sends lock requests to a door phone one at a time on a worker thread, and reports each request
 * that cannot be sent through the failure callback on the receiver's thread. send() queues a
 * request under m_, wakes the worker and starts it on first use. run() pops requests in order and
 * hands each to sendOne(), which connects, writes, holds and waits. An exception out of run()
 * reaches fail(), which sets ended_ so that later sends report at once, and reports the request on
 * its way and every one still queued.
 */
#include "doorphone/LockSender.h"

#include "platform/Net.h"

LockSender::LockSender(LockTimings timings, platform::Receiver receiver,
                       std::function<void(const std::string&)> failure)
    : timings_(timings), receiver_(std::move(receiver)), failure_(std::move(failure)) {}

LockSender::~LockSender() {
    worker_.stopAndJoin();
}

void LockSender::send(std::string host, std::string port, std::string line, std::string failureLine) {
    {
        std::lock_guard l(m_);
        if (ended_) {
            report(std::move(failureLine));
            return;
        }
        queue_.push_back({std::move(host), std::move(port), std::move(line), std::move(failureLine)});
        // Counted while m_ is held, before the worker can pop it, so busy() is already true when
        // send() returns.
        ++pending_;
    }
    cv_.notify_all();
    if (!worker_.started())
        worker_.start([this](std::stop_token stop) {
            try {
                run(stop);
            } catch (...) {
                fail();
            }
        });
}

void LockSender::report(std::string failureLine) {
    if (failure_) receiver_.deliver([f = failure_, text = std::move(failureLine)] { f(text); });
}

void LockSender::run(std::stop_token stop) {
    for (;;) {
        Request r;
        {
            std::unique_lock l(m_);
            if (!cv_.wait(l, stop, [this] { return !queue_.empty(); })) return;
            r = std::move(queue_.front());
            queue_.pop_front();
        }
        // Copied so that fail() can still report this request if sendOne() throws.
        onItsWay_ = r.failureLine;
        sendOne(r, stop);
        onItsWay_.clear();
        --pending_;
    }
}

void LockSender::fail() {
    std::deque<Request> left;
    {
        std::lock_guard l(m_);
        ended_ = true;
        left.swap(queue_);
        pending_ = 0;
    }
    if (!onItsWay_.empty()) report(onItsWay_);
    for (Request& r : left)
        report(std::move(r.failureLine));
}

void LockSender::sendOne(const Request& r, std::stop_token stop) {
    struct Connection {
        int fd;
        ~Connection() { platform::closeSocket(fd); }
    };
    {
        // Closed after the hold, whether or not the connect succeeded.
        Connection c{
            platform::tcpConnect(r.host.substr(0, 255), r.port.substr(0, 255), timings_.connectTimeoutMs)};
        if (c.fd >= 0) {
            const std::string out = r.line + "\r\n";
            platform::sendAll(c.fd, out.data(), out.size());
        }
        platform::sleepFor(stop, timings_.holdMs);
    }
    platform::sleepFor(stop, timings_.afterMs);
}
