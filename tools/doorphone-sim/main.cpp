// doorphone-sim: one simulated door phone on a loopback address, driven by
// commands on standard input (one a line). See usage() for the options.
#include "doorphone-sim/Simulator.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

void usage(std::ostream& out) {
    out << "usage: doorphone-sim [--address A] [--port P] [--name N] [--sip S] [--time-before-call T]\n"
           "                     [--sensor1] [--sensor2] [--user U --password P] [--size WxH] [--fps F]\n"
           "                     [--relay-hold MS]\n"
           "Listens on a loopback address only (127.0.0.0/8). Commands on stdin, one a line:\n"
           "  ring | call | hangup | door1 open|close | door2 open|close | relay1 | relay2\n"
           "  silent on|off | evstat on|off | drop | forget | http stop|start | status | quit\n"
           "  error on|off (answer every request with a Server Error) | close on|off (close after the "
           "answer)\n"
           "  (forget: abandon every open connection without closing it, as a reboot does)\n";
}

// Accepts only a whole decimal number in [lo, hi]: "70000" with hi 65535, "12a" (end stops at
// 'a'), "" and a value too large for long (errno is set) all give nullopt.
std::optional<int> number(const std::string& s, int lo, int hi) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end || errno || v < lo || v > hi) return std::nullopt;
    return static_cast<int>(v);
}

bool loopbackAddress(const std::string& a) {
    in_addr addr{};
    return ::inet_pton(AF_INET, a.c_str(), &addr) == 1 && (ntohl(addr.s_addr) >> 24) == 127;
}

// Runs one command line; returns the answer to print. Sets quit for "quit".
std::string command(doorphonesim::Simulator& sim, const std::string& line, bool& quit) {
    // Words are split on whitespace. A third word is read only to reject lines that have too many
    // words.
    std::istringstream in(line);
    std::string verb, arg, extra;
    in >> verb >> arg >> extra;
    // A blank line gives an empty answer, and main prints nothing for it.
    if (verb.empty()) return "";
    if (!extra.empty()) return "error: too many words";
    // Shared checks for commands that take "on"/"off" or no argument. fn runs only after the
    // argument has been checked, so a bad command changes nothing.
    auto onOff = [&](auto fn) -> std::string {
        if (arg != "on" && arg != "off") return "error: " + verb + " needs on or off";
        fn(arg == "on");
        return "ok";
    };
    auto noArg = [&](auto fn) -> std::string {
        if (!arg.empty()) return "error: " + verb + " takes no argument";
        fn();
        return "ok";
    };
    if (verb == "ring") return noArg([&] { sim.ring(); });
    if (verb == "call") return noArg([&] { sim.deskCall(); });
    if (verb == "hangup") return noArg([&] { sim.hangUp(); });
    if (verb == "relay1") return noArg([&] { sim.pulseRelay(1); });
    if (verb == "relay2") return noArg([&] { sim.pulseRelay(2); });
    if (verb == "drop") return noArg([&] { sim.dropConnections(); });
    if (verb == "forget") return noArg([&] { sim.forgetConnections(); });
    // Setting quit also stops main from running any later lines that are already buffered.
    if (verb == "quit") return noArg([&] { quit = true; });
    if (verb == "door1" || verb == "door2") {
        if (arg != "open" && arg != "close") return "error: " + verb + " needs open or close";
        sim.door(verb == "door1" ? 1 : 2, arg == "open");
        return "ok";
    }
    if (verb == "silent") return onOff([&](bool on) { sim.setSilent(on); });
    if (verb == "error") return onOff([&](bool on) { sim.setServerErrors(on); });
    if (verb == "close") return onOff([&](bool on) { sim.setCloseAfterAnswer(on); });
    if (verb == "evstat") return onOff([&](bool on) { sim.setEventsKind(on ? "[evstat]" : "[event]"); });
    if (verb == "http") {
        if (arg == "stop") {
            sim.stop();
            return "ok";
        }
        // port() is kept across stop()/start(), so the error names the port that could not be
        // reused.
        if (arg == "start")
            return sim.start() ? "ok" : "error: cannot listen on port " + std::to_string(sim.port());
        return "error: http needs stop or start";
    }
    if (verb == "status") {
        if (!arg.empty()) return "error: status takes no argument";
        std::ostringstream s;
        // Sample answer: "ok http=up call=0 video=1 events=1 frames=42 locks=0".
        s << "ok http=" << (sim.running() ? "up" : "down") << " call=" << (sim.callActive() ? 1 : 0)
          << " video=" << sim.videoConnections() << " events=" << sim.eventsConnections()
          << " frames=" << sim.framesSent() << " locks=" << sim.lockRequests().size();
        return s.str();
    }
    return "error: unknown command '" + verb + "'";
}

} // namespace

int main(int argc, char** argv) {
    doorphonesim::Config cfg;
    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        // Consumes the next argument as the option's value by advancing i, so the loop skips over
        // it. It gives nullopt when the option is the last argument.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        std::optional<std::string> v;
        bool ok = true;
        if (opt == "--help" || opt == "-h") {
            usage(std::cout);
            return 0;
        } else if (opt == "--sensor1") {
            cfg.sensor1 = true;
        } else if (opt == "--sensor2") {
            cfg.sensor2 = true;
        } else if (!(v = value())) {
            ok = false;
        } else if (opt == "--address") {
            cfg.address = *v;
        } else if (opt == "--port") {
            auto p = number(*v, 0, 65535);
            ok = p.has_value();
            if (ok) cfg.port = static_cast<uint16_t>(*p);
        } else if (opt == "--name") {
            cfg.name = *v;
        } else if (opt == "--sip") {
            cfg.sipAccount = *v;
        } else if (opt == "--time-before-call") {
            cfg.timeBeforeCall = *v;
        } else if (opt == "--user") {
            cfg.user = *v;
        } else if (opt == "--password") {
            cfg.password = *v;
        } else if (opt == "--size") {
            // Both sides of 'x' must be numbers from 8 to 4096. "640x480" gives 640 and 480. "640"
            // has no 'x' and "640x480x2" leaves "480x2", so both are rejected.
            const auto x = v->find('x');
            auto w = x == std::string::npos ? std::nullopt : number(v->substr(0, x), 8, 4096);
            auto h = x == std::string::npos ? std::nullopt : number(v->substr(x + 1), 8, 4096);
            ok = w && h;
            if (ok) cfg.width = *w, cfg.height = *h;
        } else if (opt == "--fps") {
            auto f = number(*v, 1, 100);
            ok = f.has_value();
            if (ok) cfg.fps = *f;
        } else if (opt == "--relay-hold") {
            auto ms = number(*v, 0, 600000);
            ok = ms.has_value();
            if (ok) cfg.relayHoldMs = *ms;
        } else {
            ok = false;
        }
        // Any bad option ends the program with status 2, after the usage text is printed to
        // stderr.
        if (!ok) {
            std::cerr << "doorphone-sim: bad option or value: " << opt << "\n";
            usage(std::cerr);
            return 2;
        }
    }
    // The simulator must never be reachable from another machine.
    if (!loopbackAddress(cfg.address)) {
        std::cerr << "doorphone-sim: refusing address " << cfg.address
                  << ": only loopback addresses (127.0.0.0/8) are allowed\n";
        return 2;
    }

    // Termination signals are read from a descriptor beside stdin; blocked
    // before any thread starts so that every thread inherits the mask.
    sigset_t sigs;
    sigemptyset(&sigs);
    sigaddset(&sigs, SIGTERM);
    sigaddset(&sigs, SIGINT);
    sigaddset(&sigs, SIGHUP);
    // The signals are blocked before the Simulator exists, so its threads inherit the mask and the
    // signals reach only the signalfd, never a handler.
    pthread_sigmask(SIG_BLOCK, &sigs, nullptr);
    // With SIGPIPE ignored, writing to a socket the peer has closed fails with an error instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    // If signalfd fails, sfd is -1 and the loop below polls stdin only.
    const int sfd = ::signalfd(-1, &sigs, SFD_CLOEXEC);

    doorphonesim::Simulator sim(cfg);
    if (!sim.start()) {
        std::cerr << "doorphone-sim: cannot listen on " << cfg.address << ":" << cfg.port << "\n";
        return 1;
    }
    // sim.port() is printed rather than cfg.port, because port 0 means a port chosen at start().
    // endl flushes the line so a driving process can read the port at once.
    std::cout << "doorphone-sim listening on " << cfg.address << ":" << sim.port() << std::endl;

    std::string pending;
    bool quit = false;
    while (!quit) {
        pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {sfd, POLLIN, 0}};
        // There is no timeout: the loop wakes only for input or a signal.
        if (::poll(p, sfd >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // A pending signal is handled before stdin and ends the loop, even when input is also
        // waiting.
        if (sfd >= 0 && (p[1].revents & POLLIN)) break;
        // POLLHUP and POLLERR also lead to a read, so a closed pipe is seen as end of input.
        if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buf[1024];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break; // end of input
        // Input is buffered until a newline arrives. A final line with no newline is never run,
        // because end of input breaks out first.
        pending.append(buf, static_cast<size_t>(n));
        size_t nl;
        while (!quit && (nl = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            // A trailing carriage return is removed, so CRLF input works too.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const std::string answer = command(sim, line, quit);
            // endl flushes after each answer, so a process driving stdin sees it right away.
            if (!answer.empty()) std::cout << answer << std::endl;
        }
    }
    // Reached on quit, end of input, a signal or a poll error. It stops listening and joins the
    // connection threads before exit.
    sim.stop();
    if (sfd >= 0) ::close(sfd);
    return 0;
}
