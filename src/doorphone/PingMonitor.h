#pragma once
#include "common/SharedTypes.h"
#include "platform/Dispatch.h"
#include "platform/Worker.h"
#include "video/ChannelState.h"

#include <functional>
#include <optional>
#include <stop_token>
#include <string>

struct PingTimings {
    int startBaseMs = 500; // first cycle after base + random(range)
    int startRangeMs = 500;
    int idleSteps = 100; // idle wait between cycles: steps x stepMs
    int idleStepMs = 40;
    int retryWaitMs = 200; // two of these between the echoes of a failing cycle
    int echoTimeoutMs = 2000;
    int endWaitMs = 50;
    // After an unanswered echo the device is likely gone: the next ones of the
    // cycle wait less, so that a pulled cable is noticed within seconds (a
    // door phone on the local network answers within milliseconds).
    int retryEchoTimeoutMs = 500;
    // While the device is reported away, cycles follow each other sooner, so
    // that its return is noticed soon (still at most one echo in flight).
    int awayIdleSteps = 25;
};

// Watches whether one door phone answers ICMP echo. Reports Up or Down only
// when the answer changes, and a last Down when it ends.
class PingMonitor {
public:
    // One echo request: true when answered, false when not, nothing when it
    // could not be sent (no socket, say): such a cycle changes nothing.
    using EchoFunction = std::function<std::optional<bool>(const std::string& ip, int timeoutMs)>;
    using StateSink = std::function<void(ChannelState)>;

    PingMonitor();
    ~PingMonitor(); // requests the stop and joins
    PingMonitor(const PingMonitor&) = delete;
    PingMonitor& operator=(const PingMonitor&) = delete;

    // Inputs, set before start().
    std::string ip;              // at most 255 characters are used
    StateSink stateChanged;      // may be unset
    TextSink logLine;            // the line of a run ended by an error; may be unset
    platform::Receiver receiver; // when set, reports run on its thread, in order
    EchoFunction echo;           // defaults to a 256-byte ICMP echo
    PingTimings timings;

    // Runs the monitor on its worker at idle priority.
    void start();
    // Asks the run to end; its waits end at once. Safe from any thread.
    void requestStop() { worker_.requestStop(); }
    // Requests the stop and waits for the run's end.
    void stopAndJoin() { worker_.stopAndJoin(); }
    // The whole run on the calling thread, until stop is requested.
    void run(std::stop_token stop);
    // One cycle of up to five echo requests; reports a change. Returns the state.
    bool cycle(std::stop_token stop = {});

    bool answering() const { return state_; }

private:
    void report(ChannelState s);
    // One echo; nothing when it could not be sent.
    std::optional<bool> ask(int timeoutMs);

    bool state_ = false;
    bool lastState_ = false;
    platform::Worker worker_; // last: joined before the fields it uses go
};
