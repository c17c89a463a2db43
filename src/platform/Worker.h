#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

// The one way a background job runs in this program: a thread owned by an
// object, asked to stop through a stop token and joined by its owner. Nothing
// is detached. Reports go to the window thread through platform::Receiver.
//
// A job's waits all end when its stop is requested (sleepFor below, a socket
// shut down from a stop callback, a process ended), so a join after a stop
// request is short. Owners on the window thread never join there: they hand a
// worker that may still be winding down to retire(), which joins it on a
// thread of its own.
namespace platform {

enum class WorkerPriority {
    Normal,
    Background, // the nice value of ThreadPriority.h
};

// Sleeps up to `duration`; returns false at once when a stop is (or becomes)
// requested, true when the whole time passed.
bool sleepFor(std::stop_token stop, std::chrono::milliseconds duration);
inline bool sleepFor(std::stop_token stop, int ms) {
    return sleepFor(std::move(stop), std::chrono::milliseconds(ms));
}

class Worker {
public:
    using Job = std::function<void(std::stop_token)>;

    Worker() = default;
    // Requests the stop and joins.
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Runs job on a new thread. A worker runs one job in its life.
    void start(Job job, WorkerPriority priority = WorkerPriority::Normal);

    // Asks the job to end; safe from any thread, before and after the job ends.
    void requestStop();
    bool stopRequested() const;
    // The job's token, for stop callbacks registered by the job's owner.
    std::stop_token stopToken() const;

    bool started() const { return thread_.joinable() || finished_->load(); }
    // True once the job has returned.
    bool finished() const { return finished_->load(); }
    // Waits up to `bound` for the job to return; true when it has.
    bool waitFinished(std::chrono::milliseconds bound) const;

    // Requests the stop and joins; does nothing when never started.
    void stopAndJoin();

private:
    struct Done {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    std::jthread thread_;
    std::shared_ptr<std::atomic<bool>> finished_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<Done> done_ = std::make_shared<Done>();
    std::stop_source stopBeforeStart_; // a stop asked for before start() reaches the job
};

// Hands an object that owns workers to the program's reaper thread, which
// destroys it there (its destructor requests the stops and joins), so the
// caller never waits for a job to wind down. Objects are destroyed in the
// order they were handed over.
void retireLater(std::function<void()> destroy);
template <class T> void retire(std::unique_ptr<T> owner) {
    if (!owner) return;
    retireLater([p = std::shared_ptr<T>(std::move(owner))]() mutable { p.reset(); });
}
template <class T> void retire(std::shared_ptr<T> owner) {
    if (!owner) return;
    retireLater([p = std::move(owner)]() mutable { p.reset(); });
}

// Waits up to `bound` until everything handed to retire() so far is
// destroyed; true when it is. For the end of the program and for tests.
bool drainRetired(std::chrono::milliseconds bound);

} // namespace platform
