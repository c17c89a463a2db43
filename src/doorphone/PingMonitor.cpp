#include "doorphone/PingMonitor.h"

#include "platform/Icmp.h"

#include <algorithm>
#include <random>

PingMonitor::PingMonitor() {
    auto icmp = std::make_shared<platform::IcmpEcho>(256);
    echo = [icmp](const std::string& address, int timeoutMs) { return icmp->ping(address, timeoutMs); };
}

PingMonitor::~PingMonitor() {
    worker_.stopAndJoin();
}

void PingMonitor::start() {
    worker_.start(
        [this](std::stop_token stop) {
            try {
                run(stop);
            } catch (...) {
                // The monitor is gone: the device counts as away until the panel starts a new one.
                if (logLine) receiver.deliver([sink = logLine] { sink("PING: error : ping monitor ended"); });
                report(ChannelState::Down);
            }
        },
        platform::WorkerPriority::Background);
}

void PingMonitor::report(ChannelState s) {
    if (!stateChanged) return;
    receiver.deliver([sink = stateChanged, s] { sink(s); });
}

void PingMonitor::run(std::stop_token stop) {
    state_ = false;
    lastState_ = false;
    if (ip.size() > 255) ip.resize(255);

    std::random_device rd;
    std::uniform_int_distribution<int> draw(0, std::max(0, timings.startRangeMs - 1));
    platform::sleepFor(stop, timings.startBaseMs + draw(rd));

    while (!stop.stop_requested()) {
        cycle(stop);
        const int steps = lastState_ ? timings.idleSteps : timings.awayIdleSteps;
        platform::sleepFor(stop, steps * timings.idleStepMs);
    }
    report(ChannelState::Down);
    // The pause after the last report is kept for a run on the caller's thread;
    // a stopped worker ends without it.
    platform::sleepFor(stop, timings.endWaitMs);
}

std::optional<bool> PingMonitor::ask(int timeoutMs) {
    return echo ? echo(ip, timeoutMs) : std::nullopt;
}

bool PingMonitor::cycle(std::stop_token stop) {
    bool stopped = false;
    std::optional<bool> answered = ask(timings.echoTimeoutMs);
    for (int pass = 0; pass < 4 && answered; ++pass) {
        if (*answered) break;
        platform::sleepFor(stop, timings.retryWaitMs);
        if (stop.stop_requested()) {
            stopped = true;
            break;
        }
        platform::sleepFor(stop, timings.retryWaitMs);
        answered = ask(timings.retryEchoTimeoutMs);
    }
    // An echo that could not be sent says nothing about the device.
    state_ = answered.value_or(lastState_);
    // A cycle cut short by a stop reports nothing new; the final Down follows.
    if (!stopped && state_ != lastState_) {
        lastState_ = state_;
        report(state_ ? ChannelState::Up : ChannelState::Down);
    }
    return state_;
}
