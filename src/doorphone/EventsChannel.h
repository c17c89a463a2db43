#pragma once
#include "common/SharedTypes.h"
#include "platform/Dispatch.h"
#include "platform/Worker.h"
#include "video/ChannelState.h"

#include <array>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>

// Time constants of the events channel.
struct EventsTimings {
    int connectTimeoutMs = 3000; // a plain blocking connect would retry for two minutes
    int loopPauseMs = 50;        // pause between two receives
    int endWaitMs = 200;         // between "Terminate thread." and the final Down
    // The channel waits for data for hours; a door phone that loses power or
    // reboots never closes it. These end such a connection within about half a
    // minute instead of never.
    int keepAliveIdleS = 10;    // first probe after this long without traffic
    int keepAliveIntervalS = 5; // between probes
    int keepAliveProbes = 3;    // unanswered probes that end the connection
    int userTimeoutMs = 25000;  // sent data unacknowledged this long ends it too
};

// One long-lived connection to a door phone's events endpoint. Every chunk the
// device sends is handed on as received, and the request is sent again after
// it. Reports Up once the request is out and Down when the run ends; it never
// reconnects by itself.
class EventsChannel {
public:
    using StateSink = std::function<void(ChannelState)>;

    EventsChannel() = default;
    ~EventsChannel(); // requests the stop and joins
    EventsChannel(const EventsChannel&) = delete;
    EventsChannel& operator=(const EventsChannel&) = delete;

    // Inputs, set before start().
    std::string ip;              // at most 255 characters are used
    std::string password;        // Basic-authorization token, may be empty
    std::string port;            // at most 255 characters are used
    StateSink stateChanged;      // may be unset
    TextSink logLine;            // log lines
    TextSink chunkReceived;      // received chunks
    platform::Receiver receiver; // when set, every sink call runs on its thread, in order
    EventsTimings timings;

    // Runs the channel on its worker (normal priority).
    void start();
    // Asks the channel to end: a waiting receive returns at once, and no log
    // line or chunk is delivered from now on; the final Down still is. Safe
    // from any thread, before the run, during it and after it has ended.
    void requestStop() { worker_.requestStop(); }
    void stopAndJoin() { worker_.stopAndJoin(); }
    bool finished() const { return worker_.finished(); }

private:
    void run(std::stop_token stop);
    void log(const std::string& text, std::stop_token stop);
    void report(ChannelState s);
    void passOn(const std::string& chunk, std::stop_token stop);
    bool sendRequest();
    void readData(std::stop_token stop);
    void disconnect();

    // Worker-only state.
    bool ended_ = false; // the run ends: a failure, a "Server Error", or a stop
    bool connected_ = false;
    std::string request_; // without its closing empty line
    std::array<char, 50001> buffer_{};

    std::mutex socketLock_; // guards fd_ between the run and the stop callback
    int fd_ = -1;
    platform::Worker worker_; // last: joined before the fields it uses go
};
