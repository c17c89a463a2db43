#pragma once
// An event-loop latency monitor for the window thread: a short precise timer
// that notes how late each of its ticks comes. A tick can only be late when
// the thread was busy (or asleep) in between, so the longest lateness is the
// longest stall of the window thread while the probe ran. Header only, for the
// stall tests and the stall benchmark.
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <chrono>

namespace testenv {

class StallProbe {
public:
    using Clock = std::chrono::steady_clock;

    explicit StallProbe(int tickMs = 2) : tickMs_(tickMs) {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(tickMs_);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }

    // Starts (or starts afresh) on the calling thread, which must run an event loop.
    void start() {
        longest_ = {};
        ticks_ = 0;
        last_ = Clock::now();
        timer_.start();
    }
    // Stops; a stall that is still going on counts up to now.
    void stop() {
        if (!timer_.isActive()) return;
        tick();
        timer_.stop();
    }

    // The longest time the window thread did not come back to its loop, less one tick.
    std::chrono::milliseconds longest() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(longest_);
    }
    double longestMs() const { return std::chrono::duration<double, std::milli>(longest_).count(); }
    long ticks() const { return ticks_; }

private:
    void tick() {
        const auto now = Clock::now();
        const auto late = now - last_ - std::chrono::milliseconds(tickMs_);
        longest_ = std::max(longest_, std::chrono::duration_cast<Clock::duration>(late));
        last_ = now;
        ++ticks_;
    }

    int tickMs_;
    QTimer timer_;
    Clock::time_point last_{};
    Clock::duration longest_{};
    long ticks_ = 0;
};

} // namespace testenv
