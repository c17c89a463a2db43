#pragma once
#include "app/LogMail.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// Bounds of one send. A relay that takes the connection, or the message, and
// then says nothing must not keep the user waiting for minutes.
struct SmtpTimeouts {
    long ConnectMs = 10000;    // up to the server's greeting
    long TotalMs = 60000;      // the whole exchange, a reply that never comes included
    long LowSpeedBytes = 1;    // slower than this many bytes a second ...
    long LowSpeedSeconds = 30; // ... for this long ends the send
};

// Ends a running send from another thread. The send gives up at once
// wherever it waits: its connection is shut down under it, and the library's
// progress callback, which sees the flag, ends the exchange.
class SmtpStop {
public:
    void request();
    bool requested() const { return requested_.load(); }

    // For the send: the connection it is using, or -1. A socket made after
    // the request is refused (closed, and false returned).
    bool adopt(int socket);
    void release(int socket);
    // The send is over: a connection still open is shut down, so that the
    // library's clean-up cannot wait on it, and forgotten, so that a later
    // request never reaches a socket number the system has given out again.
    void finish();

private:
    std::atomic<bool> requested_{false};
    std::mutex mutex_; // guards socket_ against its closing while it is shut down
    int socket_ = -1;
};

// How the connection is protected. A relay on this machine keeps the
// long-standing behaviour (encryption when offered, its self-made certificate
// taken, plain SMTP when it offers none); a relay elsewhere gets nothing, the
// login least of all, unless encryption is set up with a certificate the
// system's store vouches for, for that very host.
struct SmtpTlsPolicy {
    bool RequireTls = true; // no STARTTLS, or one that fails: the send ends before the login
    bool VerifyPeer = true; // the certificate chain against the system's store
    bool VerifyHost = true; // the certificate names the host
    bool operator==(const SmtpTlsPolicy&) const = default;
};

// True when a connection to this host name cannot leave the machine:
// "localhost" (a final dot and any case allowed) and the loopback addresses
// 127.0.0.0/8, ::1 (bracketed or not, in any of its spellings) and
// ::ffff:127.x.y.z. Anything else, other names under ".localhost" among them,
// is taken as a remote relay. Pure: nothing is looked up.
bool isLoopbackHost(std::string_view host);
SmtpTlsPolicy smtpTlsPolicyFor(std::string_view host);

struct SmtpResult {
    bool Ok = false;
    bool Aborted = false; // ended by SmtpStop::request
    std::string Error;    // what went wrong, as the SMTP library tells it; empty when Ok
};

// Sends one message through the account and waits for the outcome; for a
// worker thread. A fresh connection each time, closed before returning. The
// login goes out when the server offers AUTH, by the best mechanism it offers
// (CRAM-MD5, LOGIN, PLAIN and others the library knows). The connection is
// protected as policy says, by default as SmtpTlsPolicyFor the account's host.
// The send ends within timeouts.TotalMs and a second more (the goodbye to a
// server that has stopped answering is cut short), and at once after
// stop->request().
SmtpResult sendSmtp(const LogMailAccount& account, const LogMailMessage& message,
                    const SmtpTimeouts& timeouts, SmtpStop* stop = nullptr,
                    const std::optional<SmtpTlsPolicy>& policy = std::nullopt);

// The smtp:// address of the account's server, or empty when the host name
// cannot be one (it must not smuggle a path, a user or another port in).
std::string smtpUrl(const LogMailAccount& account);
