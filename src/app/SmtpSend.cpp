#include "app/SmtpSend.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <chrono>
#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MimeDeleter {
    void operator()(curl_mime* m) const { curl_mime_free(m); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Mime = std::unique_ptr<curl_mime, MimeDeleter>;
using List = std::unique_ptr<curl_slist, ListDeleter>;

bool append(List& list, const std::string& item) {
    curl_slist* l = curl_slist_append(list.get(), item.c_str());
    if (!l) return false;
    (void)list.release();
    list.reset(l);
    return true;
}

using Clock = std::chrono::steady_clock;

struct Watch {
    SmtpStop* stop = nullptr;
    Clock::time_point deadline;
    bool pastDeadline = false;
};

// Called by the library at least once a second, waiting or not. The
// library's own overall limit is not enough: while it waits for the reply to
// the message's end it counts only its reply wait, so the deadline is kept
// here as well.
int onProgress(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* watch = static_cast<Watch*>(data);
    if (watch->stop->requested()) return 1;
    if (Clock::now() >= watch->deadline) {
        watch->pastDeadline = true;
        return 1;
    }
    return 0;
}

// The connection's socket is made and closed here so that a stop from another
// thread can shut it down while the library waits on it.
curl_socket_t openSocket(void* data, curlsocktype, curl_sockaddr* address) {
    const int s = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (s < 0) return CURL_SOCKET_BAD;
    if (!static_cast<SmtpStop*>(data)->adopt(s)) {
        ::close(s);
        return CURL_SOCKET_BAD;
    }
    return s;
}

int closeSocket(void* data, curl_socket_t s) {
    static_cast<SmtpStop*>(data)->release(s);
    return ::close(s);
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool isHostChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

bool isIpv6Char(char c) {
    return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') || c == ':' || c == '.';
}

} // namespace

void SmtpStop::request() {
    requested_.store(true);
    std::lock_guard lock(mutex_);
    if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
}

bool SmtpStop::adopt(int socket) {
    std::lock_guard lock(mutex_);
    if (requested_.load()) return false;
    socket_ = socket;
    return true;
}

void SmtpStop::finish() {
    std::lock_guard lock(mutex_);
    if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
    socket_ = -1;
}

void SmtpStop::release(int socket) {
    std::lock_guard lock(mutex_);
    if (socket_ == socket) socket_ = -1;
}

bool isLoopbackHost(std::string_view host) {
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const std::string name = lower(host);
    if (name == "localhost" || name == "localhost.") return true;
    in_addr v4{};
    if (::inet_pton(AF_INET, name.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, name.c_str(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
    return false;
}

SmtpTlsPolicy smtpTlsPolicyFor(std::string_view host) {
    if (isLoopbackHost(host)) return {.RequireTls = false, .VerifyPeer = false, .VerifyHost = false};
    return {};
}

std::string smtpUrl(const LogMailAccount& account) {
    std::string host = account.Host;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty() || account.Port < 1 || account.Port > 65535) return {};
    bool plain = true, ipv6 = host.find(':') != std::string::npos;
    for (char c : host) {
        plain = plain && isHostChar(c);
        ipv6 = ipv6 && isIpv6Char(c);
    }
    if (ipv6) return "smtp://[" + host + "]:" + std::to_string(account.Port);
    if (plain) return "smtp://" + host + ":" + std::to_string(account.Port);
    return {};
}

SmtpResult sendSmtp(const LogMailAccount& account, const LogMailMessage& message,
                    const SmtpTimeouts& timeouts, SmtpStop* stop,
                    const std::optional<SmtpTlsPolicy>& policy) {
    SmtpResult result;
    SmtpStop ownStop;
    Watch watch{stop ? stop : &ownStop, Clock::now() + std::chrono::milliseconds(timeouts.TotalMs)};
    const SmtpTlsPolicy tls = policy ? *policy : smtpTlsPolicyFor(account.Host);
    const std::string url = smtpUrl(account);
    if (url.empty()) {
        result.Error = "bad mail server name \"" + account.Host + "\"";
        return result;
    }
    initCurlOnce();
    Easy easy(curl_easy_init());
    if (!easy) {
        result.Error = "out of memory";
        return result;
    }
    CURL* c = easy.get();
    char errorText[CURL_ERROR_SIZE] = "";

    List rcpt, headers;
    bool ok = append(rcpt, "<" + message.RcptTo + ">");
    for (const auto& h : message.Headers)
        ok = ok && append(headers, h);

    // A fresh message each time: nothing of an earlier send can ride along.
    // Both parts hold copies of their bytes, so the log file is read once,
    // by the caller, and never again while the message goes out.
    Mime mime(curl_mime_init(c));
    ok = ok && mime;
    if (ok) {
        curl_mimepart* text = curl_mime_addpart(mime.get());
        ok = text && curl_mime_data(text, message.Text.data(), message.Text.size()) == CURLE_OK &&
             curl_mime_type(text, "text/plain; charset=UTF-8") == CURLE_OK &&
             curl_mime_encoder(text, "quoted-printable") == CURLE_OK;
    }
    if (ok && message.Attachment.state == LogAttachment::State::Included) {
        const auto& a = message.Attachment;
        curl_mimepart* file = curl_mime_addpart(mime.get());
        ok = file && curl_mime_data(file, a.bytes.data(), a.bytes.size()) == CURLE_OK &&
             curl_mime_filename(file, a.fileName.c_str()) == CURLE_OK &&
             curl_mime_type(file, "text/plain") == CURLE_OK && curl_mime_encoder(file, "base64") == CURLE_OK;
    }
    if (!ok) {
        result.Error = "out of memory";
        return result;
    }

    const std::string mailFrom = "<" + message.MailFrom + ">";
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp");
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L); // not the main thread: no SIGALRM for name look-ups
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, mailFrom.c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
    // The login goes out only when the server asks for one (offers AUTH); a
    // relay that takes mail from this machine without it is fine too. The
    // library takes the best of the mechanisms the server offers.
    curl_easy_setopt(c, CURLOPT_USERNAME, account.User.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, account.Password.c_str());
    curl_easy_setopt(c, CURLOPT_LOGIN_OPTIONS, "AUTH=*");
    // A relay on this machine nearly always has a self-made certificate, which
    // no authority vouches for; refusing it would leave only plain text, so
    // there encryption is taken when offered, with any certificate, and plain
    // SMTP when not (what opportunistic STARTTLS between mail servers does as
    // well). Nothing crosses the network that way.
    curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(tls.RequireTls ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, tls.VerifyPeer ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, tls.VerifyHost ? 2L : 0L);
    // The connection ends with the send, by this handle and within its bounds:
    // one the library kept after an error would be closed at its clean-up by a
    // handle of its own, which waits two minutes for the reply to QUIT.
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeouts.ConnectMs);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeouts.TotalMs);
    // The library's own wait for one reply (two minutes) must not outlast the
    // whole send.
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, std::max(1L, (timeouts.TotalMs + 999) / 1000));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, timeouts.LowSpeedBytes);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, timeouts.LowSpeedSeconds);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &watch);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, &openSocket);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, watch.stop);
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, &closeSocket);
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, watch.stop);

    const CURLcode rc = curl_easy_perform(c);
    watch.stop->finish(); // whatever is still open goes without a word
    const std::string said = errorText[0] ? errorText : curl_easy_strerror(rc);
    if (rc == CURLE_OK) {
        result.Ok = true;
    } else if (watch.stop->requested()) {
        result.Aborted = true;
        result.Error = "the send was aborted";
    } else if (watch.pastDeadline) {
        result.Error =
            "timed out: the server did not finish within " + std::to_string(timeouts.TotalMs) + " ms";
    } else if (tls.RequireTls && (rc == CURLE_USE_SSL_FAILED || rc == CURLE_SSL_CONNECT_ERROR ||
                                  rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_CACERT_BADFILE ||
                                  rc == CURLE_SSL_CERTPROBLEM)) {
        result.Error = said +
                       " (a server that is not on this machine must take encryption with a certificate "
                       "this system trusts; the login and the log were not sent in clear)";
    } else {
        result.Error = said;
    }
    return result;
}
