#include "doorphone/EventsChannel.h"

#include "doorphone/DoorPhoneRequests.h"
#include "platform/Net.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

EventsChannel::~EventsChannel() {
    worker_.stopAndJoin();
    platform::closeSocket(fd_);
}

void EventsChannel::start() {
    worker_.start([this](std::stop_token stop) {
        try {
            run(stop);
        } catch (...) {
            log("EVENTS: error : TEventsThread.ReadData", stop);
            report(ChannelState::Down);
        }
    });
}

// Log lines and chunks are dropped on the receiving thread once a stop was
// requested, so that nothing but the final Down arrives after it.
void EventsChannel::log(const std::string& text, std::stop_token stop) {
    if (!logLine) return;
    receiver.deliver([sink = logLine, text, stop] {
        if (!stop.stop_requested()) sink(text);
    });
}

void EventsChannel::passOn(const std::string& chunk, std::stop_token stop) {
    if (!chunkReceived) return;
    receiver.deliver([sink = chunkReceived, chunk, stop] {
        if (!stop.stop_requested()) sink(chunk);
    });
}

// State reports are delivered even after a stop: the panel clears its bit on the final Down.
void EventsChannel::report(ChannelState s) {
    if (!stateChanged) return;
    receiver.deliver([sink = stateChanged, s] { sink(s); });
}

bool EventsChannel::sendRequest() {
    const std::string request = request_ + "\r\n";
    if (platform::sendAll(fd_, request.data(), request.size())) return true;
    ended_ = true; // a failed socket call ends the channel
    return false;
}

void EventsChannel::disconnect() {
    std::lock_guard lock(socketLock_);
    platform::closeSocket(fd_);
    connected_ = false;
}

void EventsChannel::readData(std::stop_token stop) {
    ssize_t n;
    do {
        n = ::recv(fd_, buffer_.data(), buffer_.size(), 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        ended_ = true;
        return;
    }
    if (n == 0) { // the device closed the connection (or a stop shut it down)
        connected_ = false;
        return;
    }
    // A single byte is the device's keep-alive: neither passed on nor answered.
    if (n == 1) return;
    const std::string message(buffer_.data(), ::strnlen(buffer_.data(), static_cast<size_t>(n)));
    passOn(message, stop);
    if (message.find("Server Error") != std::string::npos) ended_ = true;
    sendRequest();
}

void EventsChannel::run(std::stop_token stop) {
    log("EVENTS: Start events thread.", stop);
    ended_ = stop.stop_requested(); // a stop requested before the run is honoured
    if (ip.size() > 255) ip.resize(255);
    if (port.size() > 255) port.resize(255);

    int s = -1;
    if (!ended_) s = platform::tcpConnect(ip, port, timings.connectTimeoutMs);
    if (s < 0) {
        log("EVENTS: ERROR Can not connect TCPClient to " + ip, stop);
        ended_ = true;
    } else {
        platform::setKeepAlive(s, timings.keepAliveIdleS, timings.keepAliveIntervalS, timings.keepAliveProbes,
                               timings.userTimeoutMs);
        {
            std::lock_guard lock(socketLock_);
            fd_ = s;
            connected_ = true;
        }
        // Ends a receive that waits when the stop comes; a stop that came
        // during the connect runs it at once.
        std::stop_callback onStop(stop, [this] {
            std::lock_guard lock(socketLock_);
            if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
        });
        if (!stop.stop_requested()) {
            const std::string request = doorphone::eventsRequest(password);
            request_ = request.substr(0, request.size() - 2);
            std::string message;
            if (sendRequest()) {
                message = "EVENTS: send question GET, Result= OK";
                report(ChannelState::Up);
            } else {
                message = "EVENTS: send question GET, Result= Error";
                disconnect();
            }
            log(message, stop);
        }
        while (!ended_ && connected_ && !stop.stop_requested()) {
            readData(stop);
            if (!connected_ || ended_) break;
            platform::sleepFor(stop, timings.loopPauseMs);
        }
    }
    disconnect();
    log("EVENTS: Terminate thread.", stop);
    platform::sleepFor(stop, timings.endWaitMs);
    report(ChannelState::Down);
}
