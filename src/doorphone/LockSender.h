#pragma once
#include "platform/Dispatch.h"
#include "platform/Worker.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>

// Lock requests to one door phone, sent one after the other on a worker, so
// that a door phone that does not answer never holds up the window thread.
// Each request: a connection (given up after connectTimeoutMs), the line and
// CR LF, the connection held for holdMs (the device acts while it is open),
// closed, then afterMs before the next request, as a click that held the
// window did before.
struct LockTimings {
    int connectTimeoutMs = 3000;
    int holdMs = 500;
    int afterMs = 50;
};

class LockSender {
public:
    // failure runs on the receiver's thread with a request's failure line.
    LockSender(LockTimings timings, platform::Receiver receiver,
               std::function<void(const std::string&)> failure);
    // Drops requests not yet sent; one on its way ends at its next wait (its
    // connect is bounded by connectTimeoutMs). Joins: retire() it from the window thread.
    ~LockSender();
    LockSender(const LockSender&) = delete;
    LockSender& operator=(const LockSender&) = delete;

    // Queues one request; failureLine is logged if it fails on its way, and at
    // once when the worker has ended by an error (nothing is sent after that).
    void send(std::string host, std::string port, std::string line, std::string failureLine);
    // True while a request is queued or on its way.
    bool busy() const { return pending_.load() > 0; }

private:
    struct Request {
        std::string host, port, line, failureLine;
    };
    void run(std::stop_token stop);
    // The worker's outer edge: an error ends it, and every request left says so.
    void fail();
    void sendOne(const Request& r, std::stop_token stop);
    void report(std::string failureLine);

    LockTimings timings_;
    platform::Receiver receiver_;
    std::function<void(const std::string&)> failure_;
    std::mutex m_;
    std::condition_variable_any cv_;
    std::deque<Request> queue_;
    bool ended_ = false;   // the worker ended by an error; guarded by m_
    std::string onItsWay_; // the failure line of the request being sent (worker only)
    std::atomic<int> pending_{0};
    platform::Worker worker_; // last: joined before the queue goes
};
