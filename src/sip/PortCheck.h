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
class PortCheck : public QObject {
    Q_OBJECT
public:
    explicit PortCheck(QObject* parent = nullptr);
    // A lookup still running is stopped and joined off the window thread.
    ~PortCheck() override;

    // The lookup (tests replace it; it runs on the worker).
    std::function<std::string()> lookup = [] { return portOwnerLookup(); };
    int retryWaitMs = 1000;
    // Texts of the user's message: before and after the program's name.
    void setMessageTexts(const std::string& before, const std::string& after);

    // quiet: report only a program that was found. Not quiet: look up to four
    // times, retryWaitMs apart, and report "Unknown" when nobody was found.
    // Reports once a run; the desk's own client holding the port is no
    // conflict. Returns at once: the looks run on the worker, and a check asked
    // for while one runs is left to that one.
    void check(bool quiet);
    // True while a check's lookups run.
    bool checking() const { return checking_; }
    // A holder already found (before the client was started): reported as
    // check reports it, once a run, whoever it is.
    void report(const std::string& owner);
    bool reported() const { return reported_; }

signals:
    // A line for the log file only.
    void logLine(const std::string& line);
    // The message for the user: who blocks the port.
    void blocked(const std::string& message);

private:
    void checked(const std::string& owner, bool quiet);

    std::string messageBefore_ = "Could not start UDP transport on port 5060 (Voice). Blocking program is: ";
    std::string messageAfter_ = " Please stop this program.";
    bool reported_ = false;
    bool checking_ = false;
    std::unique_ptr<platform::Worker> look_;
};
