#pragma once
#include "platform/Worker.h"
#include "sip/PortListing.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// Who holds the SIP port: the desk's client needs UDP port 5060, and when
// another program has it the desk is told that program's name, once a run.

// The file name of the process that holds UDP port 5060, or empty text. Runs
// `ss` and waits up to a second for it: never on the window thread.
std::string portOwnerLookup();

// A process that holds a UDP port, as far as it can be found: the user is
// always known (the kernel's socket table names it), the program only when
// this process may look into the holder (its own user's processes, or all as root).
struct PortHolder {
    uid_t uid = 0;
    std::string user;    // the user's login name, else the number
    pid_t pid = 0;       // 0 when the program could not be found
    std::string program; // empty when the program could not be found
};

// Every holder of the UDP port (IPv4 and IPv6), read from the kernel's tables
// without starting anything; none when the port is free.
std::vector<PortHolder> udpPortHolders(int port);
// "program (user name)", "Unknown (user name)" when the program is hidden.
std::string describePortHolder(const PortHolder& holder);

// Made and used on the window thread; the lookups run on a worker of its own
// and their outcome is reported back on the window thread.
class PortCheck {
public:
    PortCheck();
    // A lookup still running is stopped and joined off the window thread.
    ~PortCheck();
    PortCheck(const PortCheck&) = delete;
    PortCheck& operator=(const PortCheck&) = delete;

    // The lookup (tests replace it; it runs on the worker) and the user's message (a modal box by default).
    std::function<std::string()> lookup = [] { return portOwnerLookup(); };
    std::function<void(const std::string& text)> ShowError;
    // Log lines go straight to the log file.
    std::function<void(const std::string& line)> WriteLog;
    // Texts of the message: before and after the program's name.
    std::string MessageBefore = "Could not start UDP transport on port 5060 (Voice). Blocking program is: ";
    std::string MessageAfter = " Please stop this program.";
    int retryWaitMs = 1000;

    // quiet: report only a program that was found. Not quiet: look up to four
    // times, retryWaitMs apart, and report "Unknown" when nobody was found.
    // Reports once a run; the desk's own client holding the port is no
    // conflict. Returns at once: the looks run on the worker, and a check asked
    // for while one runs is left to that one.
    void Check(bool quiet);
    // True while a check's lookups run.
    bool checking() const { return checking_; }
    // A holder already found (before the client was started): reported as
    // Check reports it, once a run, whoever it is.
    void Report(const std::string& owner);
    bool reported() const { return reported_; }

private:
    void checked(const std::string& owner, bool quiet);

    bool reported_ = false;
    bool checking_ = false;
    QObject context_; // the window-thread end of the worker's report
    std::unique_ptr<platform::Worker> look_;
};
