/*
 * Runs an ICMP reachability monitor on a detached idle-priority thread, which holds a shared_ptr
 * to the object until Run() returns. Run() waits a random start delay, then alternates Cycle()
 * with idle waits until endThread is set, and ends with a "0" report. Cycle() sends up to five
 * echoes, stopping at the first answer, and reports "1" or "0" through Receiver only when the
 * result differs from laststate.
 */
#include "doorphone/ping_thread.h"

#include "platform/Dispatch.h"
#include "platform/Icmp.h"
#include "platform/ThreadPriority.h"

#include <chrono>
#include <random>
#include <thread>

namespace {
void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
} // namespace

TPingThread::TPingThread() {
    auto icmp = std::make_shared<platform::IcmpEcho>(256);
    echo = [icmp](const std::string& ip, int timeoutMs) { return icmp->ping(ip, timeoutMs); };
}

void TPingThread::Start(const std::shared_ptr<TPingThread>& self) {
    std::thread([self] {
        platform::setCurrentThreadIdle();
        self->Run();
    }).detach();
}

void TPingThread::report(const std::string& text) {
    if (!StateChangedEvent) return;
    Receiver.deliver([sink = StateChangedEvent, text] { sink(text); });
}

void TPingThread::Run() {
    // endThread is deliberately not cleared here: a stop requested before the
    // thread got going must still be honoured.
    State = false;
    laststate = false;
    if (iP.size() > 255) iP.resize(255);

    std::random_device rd;
    std::uniform_int_distribution<int> draw(0, std::max(0, timings.startRangeMs - 1));
    sleepMs(timings.startBaseMs + draw(rd));

    if (!endThread) Cycle();
    while (!endThread) {
        // With the defaults the wait is 100 x 40 ms = 4 s between cycles while answering and 25 x
        // 40 ms = 1 s while away; the wait is cut into steps so that endThread ends it within one
        // step.
        const int steps = laststate ? timings.idleSteps : timings.awayIdleSteps;
        for (int i = 0; i < steps && !endThread; ++i)
            sleepMs(timings.idleStepMs);
        if (!endThread) Cycle();
    }
    report("0");
    sleepMs(timings.endWaitMs);
}

bool TPingThread::Cycle() {
    bool stopped = false;
    try {
        State = false;
        State = echo(iP, timings.echoTimeoutMs);
        for (int pass = 0; pass < 4; ++pass) {
            if (State) break;
            sleepMs(timings.retryWaitMs);
            if (endThread) {
                stopped = true;
                break;
            }
            sleepMs(timings.retryWaitMs);
            State = echo(iP, timings.retryEchoTimeoutMs);
        }
    } catch (...) {
        State = laststate;
    }
    // A cycle cut short by a stop reports nothing new; the final "0" follows.
    if (!stopped && State != laststate) {
        laststate = State;
        report(State ? "1" : "0");
    }
    return State;
}
