/*
 * Runs jobs on their own std::jthread and destroys retired owners on one shared reaper thread. A
 * Worker keeps a stop source for stops asked before start, hands its thread finished_ and done_ so
 * waitFinished can wait with a bound, and stops and joins its thread on destruction. retireLater
 * queues destroy functions for the Reaper, which runs them one at a time in the order given.
 * drainRetired waits, with a bound, until what was queued before the call is destroyed.
 */
#include "platform/Worker.h"

#include "platform/ThreadPriority.h"

#include <condition_variable>
#include <deque>

namespace platform {

// The predicate never becomes true, so only the stop or the timeout ends the wait. The result is
// true when the full duration passed without a stop.
bool sleepFor(std::stop_token stop, std::chrono::milliseconds duration) {
    if (stop.stop_requested()) return false;
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock l(m);
    cv.wait_for(l, stop, duration, [] { return false; }); // nothing but the stop ends it early
    return !stop.stop_requested();
}

Worker::~Worker() {
    stopAndJoin();
}

void Worker::start(Job job, WorkerPriority priority) {
    if (started()) return;
    // The lambda captures its own copies of finished_ and done_ rather than this, so the thread
    // never reaches into the Worker object itself.
    thread_ = std::jthread([job = std::move(job), priority, finished = finished_, done = done_](std::stop_token stop) {
        if (priority == WorkerPriority::Background) setCurrentThreadIdle();
        job(stop);
        // finished is set before done is set under the lock, so a waiter woken by the notify also
        // sees finished.
        finished->store(true);
        std::lock_guard l(done->m);
        done->done = true;
        done->cv.notify_all();
    });
    // A stop asked before start is passed on here; the job may already be running by then and sees
    // it through its token.
    if (stopBeforeStart_.stop_requested()) thread_.request_stop();
}

void Worker::requestStop() {
    if (thread_.joinable())
        thread_.request_stop();
    else
        stopBeforeStart_.request_stop();
}

bool Worker::stopRequested() const {
    // Before start, the early stop source answers, so a stop asked then is still reported.
    return thread_.joinable() ? thread_.get_stop_token().stop_requested() : stopBeforeStart_.stop_requested();
}

std::stop_token Worker::stopToken() const {
    return thread_.joinable() ? thread_.get_stop_token() : stopBeforeStart_.get_token();
}

bool Worker::waitFinished(std::chrono::milliseconds bound) const {
    if (!thread_.joinable()) return true;
    std::unique_lock l(done_->m);
    // False when the bound passes first; the job keeps running.
    return done_->cv.wait_for(l, bound, [this] { return done_->done; });
}

void Worker::stopAndJoin() {
    if (!thread_.joinable()) return;
    // The join waits even for a job that ignores its token, so the caller blocks until the job
    // returns.
    thread_.request_stop();
    thread_.join();
}

namespace {

// Set once the reaper is gone with the program's static objects: an owner
// retired after that (by another static object's destruction) is destroyed
// where it is handed over.
std::atomic<bool> reaperGone{false};

// One thread that destroys retired owners, in order.
class Reaper {
public:
    static Reaper& instance() {
        static Reaper reaper;
        return reaper;
    }

    void take(std::function<void()> destroy) {
        {
            std::lock_guard l(m_);
            queue_.push_back(std::move(destroy));
            // handed_ counts every function ever queued, so drain can wait for a fixed number of
            // them.
            ++handed_;
        }
        cv_.notify_all();
    }

    bool drain(std::chrono::milliseconds bound) {
        std::unique_lock l(m_);
        // Only functions queued before this call are waited for; later retirements do not extend
        // the wait.
        const auto target = handed_;
        return doneCv_.wait_for(l, bound, [&] { return destroyed_ >= target; });
    }

    ~Reaper() {
        {
            std::lock_guard l(m_);
            ending_ = true;
        }
        cv_.notify_all();
        thread_.join(); // what is queued is destroyed first
        reaperGone = true;
    }

private:
    // The thread starts in the initializer list. thread_ is declared last, so the mutex, queue and
    // counters it uses already exist.
    Reaper() : thread_([this] { run(); }) {}

    void run() {
        std::unique_lock l(m_);
        for (;;) {
            cv_.wait(l, [&] { return ending_ || !queue_.empty(); });
            // Reached only when ending_ is set and nothing is queued: the thread returns and the
            // destructor's join completes.
            if (queue_.empty()) return;
            auto destroy = std::move(queue_.front());
            queue_.pop_front();
            // The lock is released while destroying, so take can queue more meanwhile, and a
            // destroy function may itself call retireLater.
            l.unlock();
            destroy();
            // The function and its captures are released before destroyed_ counts it, so drain
            // sees the owner fully gone.
            destroy = nullptr;
            l.lock();
            ++destroyed_;
            doneCv_.notify_all();
        }
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::condition_variable doneCv_;
    std::deque<std::function<void()>> queue_;
    unsigned long long handed_ = 0;
    unsigned long long destroyed_ = 0;
    bool ending_ = false;
    std::thread thread_; // last: started once the rest is ready
};

} // namespace

void retireLater(std::function<void()> destroy) {
    // Once the reaper has ended, the owner is destroyed here instead of being queued on a thread
    // that no longer runs.
    if (reaperGone) {
        destroy();
        return;
    }
    Reaper::instance().take(std::move(destroy));
}

bool drainRetired(std::chrono::milliseconds bound) {
    // Once the reaper is gone, everything it was given has been destroyed, so the answer is true
    // at once.
    return reaperGone || Reaper::instance().drain(bound);
}

} // namespace platform
