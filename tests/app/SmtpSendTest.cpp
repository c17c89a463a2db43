// The log e-mail against a real SMTP server on loopback: what arrives, and
// what a refusing, absent or silent server gives.
#include "app/SmtpSend.h"
#include "SmtpTestServer.h"
#include "app/LogMail.h"
#include "support/TestEnv.h"

#include <QJsonArray>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

const std::string Comment = "Žluťoučký kůň\n.\n.starts with a dot\n..two dots\n\nend";
// Bytes that are no UTF-8, a lone dot line and a NUL: all must come back as they were.
const std::string LogBytes =
    std::string("1.1.2025 10:00:00\t\"start\"\r\n.\r\n\xff\xfe\x80\x00 \xe9t\xe9\r\n", 38);

std::vector<std::string> splitCrlf(const std::string& s) {
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t e; (e = s.find("\r\n", at)) != std::string::npos; at = e + 2)
        lines.push_back(s.substr(at, e - at));
    lines.push_back(s.substr(at));
    return lines;
}

std::string str(const QJsonValue& v) {
    return v.toString().toStdString();
}

LogMailAccount accountFor(uint16_t port) {
    return readLogMailAccount(writeLogMailIni("127.0.0.1", port));
}

SmtpResult sendLog(const LogMailAccount& account, const std::string& logPath,
                   const SmtpTimeouts& timeouts = SmtpTimeouts{}) {
    const LogMailMessage m = composeLogMail(account, Comment, "answer@example", readLogAttachment(logPath),
                                            mailDate(std::time(nullptr)));
    return sendSmtp(account, m, timeouts);
}

// A self-made certificate for "localhost", or empty when openssl cannot make one here.
SmtpTestServer::Options selfSignedTls() {
    const std::string d = testenv::makeTempDir("tls");
    const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost -keyout " +
                            d + "/key.pem -out " + d + "/cert.pem >/dev/null 2>&1";
    SmtpTestServer::Options tls;
    if (std::system(cmd.c_str()) != 0) return tls;
    tls.certFile = d + "/cert.pem";
    tls.keyFile = d + "/key.pem";
    return tls;
}

// Far longer than any bound a test sets, far shorter than the library's own
// two-minute reply wait: a send still running then was never bounded.
constexpr auto OutlivedItsBound = std::chrono::seconds(40);

class SmtpSend : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.running());
        testenv::writeFile(logPath, LogBytes);
    }
    SmtpTestServer server;
    std::string dir = testenv::makeTempDir("log");
    std::string logPath = dir + "/VELNORA_Manager.log";
};

TEST_F(SmtpSend, MessageArrivesWhole) {
    const SmtpResult r = sendLog(accountFor(server.port()), logPath);
    ASSERT_TRUE(r.Ok) << r.Error;
    const auto msgs = server.messages();
    ASSERT_EQ(msgs.size(), 1u);
    const QJsonObject& m = msgs[0];
    EXPECT_EQ(str(m["subject"]), "YOXPanel log file");
    EXPECT_EQ(str(m["mail_from"]), "velnora-manager@localhost");
    ASSERT_EQ(m["rcpt_tos"].toArray().size(), 1);
    EXPECT_EQ(str(m["rcpt_tos"][0]), "velnora-support@localhost");
    EXPECT_EQ(str(m["from"]), "<velnora-manager@localhost>");
    EXPECT_EQ(str(m["to"]), "<velnora-support@localhost>");
    EXPECT_FALSE(m["date"].toString().isEmpty());
    // The account's login, taken because the server asked for one.
    EXPECT_EQ(str(m["login"]), "velnora-manager");
    EXPECT_EQ(str(m["password"]), "quorbinex");

    const QJsonArray texts = m["texts"].toArray();
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0]["content_type"].toString().contains("charset=UTF-8", Qt::CaseInsensitive))
        << texts[0]["content_type"].toString().toStdString();
    EXPECT_EQ(splitCrlf(partBytes(texts[0].toObject())),
              (std::vector<std::string>{"Žluťoučký kůň", ".", ".starts with a dot", "..two dots", "", "end",
                                        AnswerMarkerLine, "answer@example", LogMarkerLine, "Included"}));

    const QJsonArray files = m["attachments"].toArray();
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(str(files[0]["filename"]), "VELNORA_Manager.log");
    EXPECT_EQ(str(files[0]["encoding"]), "base64");
    EXPECT_TRUE(files[0]["disposition"].toString().startsWith("attachment"));
    EXPECT_EQ(partBytes(files[0].toObject()), LogBytes);
}

TEST_F(SmtpSend, EachSendCarriesTheLogOnce) {
    const LogMailAccount account = accountFor(server.port());
    ASSERT_TRUE(sendLog(account, logPath).Ok);
    testenv::writeFile(logPath, LogBytes + "later\r\n");
    ASSERT_TRUE(sendLog(account, logPath).Ok);
    const auto msgs = server.messages();
    ASSERT_EQ(msgs.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const QJsonArray files = msgs[i]["attachments"].toArray();
        ASSERT_EQ(files.size(), 1) << "message " << i;
        EXPECT_EQ(partBytes(files[0].toObject()), i == 0 ? LogBytes : LogBytes + "later\r\n");
    }
}

TEST_F(SmtpSend, WithoutAReadableLogTheMessageSaysWhy) {
    std::filesystem::create_directory(dir + "/folder.log");
    const struct {
        std::string path;
        std::string status;
    } cases[] = {
        {dir + "/missing.log", "Log file not found"},
        {dir + "/folder.log", "Log file could not be read: Is a directory"},
    };
    const LogMailAccount account = accountFor(server.port());
    for (const auto& c : cases) {
        const SmtpResult r = sendLog(account, c.path);
        ASSERT_TRUE(r.Ok) << c.path << ": " << r.Error;
        const QJsonObject m = server.messages().back();
        EXPECT_TRUE(m["attachments"].toArray().isEmpty()) << c.path;
        ASSERT_EQ(m["texts"].toArray().size(), 1);
        const auto lines = splitCrlf(partBytes(m["texts"][0].toObject()));
        EXPECT_EQ(lines.back(), c.status);
        EXPECT_EQ(lines[lines.size() - 2], LogMarkerLine);
    }
}

// A relay that takes mail from this machine without a login: none is tried.
TEST(SmtpSendPlain, NoLoginWhenTheServerOffersNone) {
    SmtpTestServer server(SmtpTestServer::Mode("noauth"));
    ASSERT_TRUE(server.running());
    const SmtpResult r = sendLog(accountFor(server.port()), "/nonexistent/VELNORA_Manager.log");
    ASSERT_TRUE(r.Ok) << r.Error;
    ASSERT_EQ(server.messages().size(), 1u);
    EXPECT_EQ(str(server.messages()[0]["login"]), "");
    EXPECT_FALSE(server.messages()[0]["tls"].toBool());
}

// A relay that offers STARTTLS with its own self-made certificate: the
// message and the login go inside TLS.
TEST(SmtpSendTls, StartTlsWhenOffered) {
    const SmtpTestServer::Options tls = selfSignedTls();
    if (tls.certFile.empty()) GTEST_SKIP() << "openssl cannot make a test certificate here";
    SmtpTestServer server(tls);
    ASSERT_TRUE(server.running());
    const SmtpResult r = sendLog(accountFor(server.port()), "/nonexistent/VELNORA_Manager.log");
    ASSERT_TRUE(r.Ok) << r.Error;
    ASSERT_EQ(server.messages().size(), 1u);
    EXPECT_TRUE(server.messages()[0]["tls"].toBool());
    EXPECT_EQ(str(server.messages()[0]["login"]), "velnora-manager");
}

TEST(SmtpSendFailure, EachRefusalIsAnError) {
    const SmtpTimeouts quick{.ConnectMs = 500, .TotalMs = 1500, .LowSpeedBytes = 1, .LowSpeedSeconds = 30};
    const struct {
        const char* name;
        const char* mode; // the server's mode; nullptr: no server at all, or one that never speaks
        bool silent;
        const char* error;
    } cases[] = {
        {"nothing listens", nullptr, false, "Couldn't connect to server"},
        {"silent server", nullptr, true, "timed out"},
        {"login refused", "deny-auth", false, "Login denied"},
        {"recipient refused", "reject-rcpt", false, "550"},
        {"sender refused", "reject-mail", false, "550"},
    };
    for (const auto& c : cases) {
        std::unique_ptr<SmtpTestServer> server;
        int listener = -1;
        uint16_t port = 0;
        if (c.mode) {
            server = std::make_unique<SmtpTestServer>(SmtpTestServer::Mode(c.mode));
            ASSERT_TRUE(server->running()) << c.name;
            port = server->port();
        } else if (c.silent) {
            listener = testenv::listenLoopback(&port); // the kernel takes the connection; nobody answers
        } else {
            port = testenv::unusedLoopbackPort();
        }
        const SmtpResult r = sendLog(accountFor(port), "/nonexistent/VELNORA_Manager.log", quick);
        EXPECT_FALSE(r.Ok) << c.name;
        EXPECT_NE(r.Error.find(c.error), std::string::npos) << c.name << ": " << r.Error;
        if (server) {
            EXPECT_TRUE(server->messages().empty()) << c.name;
        }
        if (listener >= 0) ::close(listener);
    }
}

// A relay that takes the whole message and never says whether it took it:
// the send ends within its own bound, not the library's reply wait.
TEST(SmtpSendBound, ASilenceAfterTheMessageEndsWithinTheBound) {
    EXPECT_EQ(SmtpTimeouts{}.TotalMs, 60000); // what a desk waits at most
    SmtpTestServer server(SmtpTestServer::Mode("hang-data"));
    ASSERT_TRUE(server.running());
    const SmtpTimeouts bound{.ConnectMs = 3000, .TotalMs = 3000, .LowSpeedBytes = 1, .LowSpeedSeconds = 30};
    auto send = std::async(std::launch::async, [&] {
        return sendLog(accountFor(server.port()), "/nonexistent/VELNORA_Manager.log", bound);
    });
    ASSERT_EQ(send.wait_for(OutlivedItsBound), std::future_status::ready) << "the send outlived its bound";
    const SmtpResult r = send.get();
    EXPECT_FALSE(r.Ok);
    EXPECT_FALSE(r.Aborted);
    EXPECT_NE(r.Error.find("timed out"), std::string::npos) << r.Error;
    EXPECT_EQ(server.countEvents("DATA hang"), 1u) << "the message did not reach the silent step";
}

// A stop ends a hanging send at once, at whatever step it waits, and a send
// stopped before it began never connects.
TEST(SmtpSendStop, AStopEndsAHangingSendAtOnce) {
    SmtpTestServer server(SmtpTestServer::Mode("hang-data"));
    ASSERT_TRUE(server.running());
    uint16_t silentPort = 0;
    const int silent = testenv::listenLoopback(&silentPort); // the kernel takes the connection; nobody greets
    const SmtpTimeouts never{
        .ConnectMs = 600000, .TotalMs = 600000, .LowSpeedBytes = 1, .LowSpeedSeconds = 600};
    const LogMailMessage m =
        composeLogMail(LogMailAccount{}, "", "", LogAttachment{}, mailDate(std::time(nullptr)));
    const struct {
        const char* name;
        uint16_t port;
        std::function<bool()> waiting; // the send has reached the step where it hangs
    } cases[] = {
        {"after the message", server.port(), [&] { return server.countEvents("DATA hang") == 1; }},
        {"before the greeting", silentPort, [] { return true; }},
    };
    for (const auto& c : cases) {
        SmtpStop stop;
        auto send =
            std::async(std::launch::async, [&] { return sendSmtp(accountFor(c.port), m, never, &stop); });
        ASSERT_TRUE(testenv::waitUntil(c.waiting, 30000)) << c.name;
        stop.request();
        ASSERT_EQ(send.wait_for(OutlivedItsBound), std::future_status::ready)
            << c.name << ": the stop was not heard";
        const SmtpResult r = send.get();
        EXPECT_FALSE(r.Ok) << c.name;
        EXPECT_TRUE(r.Aborted) << c.name;
        EXPECT_EQ(r.Error, "the send was aborted") << c.name;
    }
    EXPECT_TRUE(testenv::waitUntil([&] { return server.countEvents("CLOSED") == 1; }, 30000))
        << "the stopped send left its connection open";

    SmtpStop early;
    early.request();
    const SmtpResult r = sendSmtp(accountFor(server.port()), m, never, &early);
    EXPECT_TRUE(r.Aborted);
    ::close(silent);
}

// The login goes by whichever mechanism the relay offers.
TEST(SmtpSendAuth, TakesTheMechanismTheServerOffers) {
    const struct {
        const char* mode;
        const char* mechanism;
    } cases[] = {{"plain-only", "PLAIN"}, {"login-only", "LOGIN"}, {"ok", nullptr}};
    for (const auto& c : cases) {
        SmtpTestServer server(SmtpTestServer::Mode(c.mode));
        ASSERT_TRUE(server.running()) << c.mode;
        const SmtpResult r = sendLog(accountFor(server.port()), "/nonexistent/VELNORA_Manager.log");
        ASSERT_TRUE(r.Ok) << c.mode << ": " << r.Error;
        ASSERT_EQ(server.messages().size(), 1u) << c.mode;
        EXPECT_EQ(str(server.messages()[0]["login"]), "velnora-manager") << c.mode;
        EXPECT_EQ(server.countEvents("AUTH "), 1u) << c.mode;
        if (c.mechanism) {
            EXPECT_EQ(server.countEvents(std::string("AUTH ") + c.mechanism + " tls=0"), 1u) << c.mode;
        }
    }
}

TEST(SmtpTlsPolicy, OnlyALoopbackHostKeepsTheOpportunisticWay) {
    const struct {
        const char* host;
        bool loopback;
    } cases[] = {
        {"localhost", true},
        {"LocalHost", true},
        {"localhost.", true},
        {"127.0.0.1", true},
        {"127.255.3.4", true},
        {"::1", true},
        {"[::1]", true},
        {"0:0:0:0:0:0:0:1", true},
        {"::ffff:127.0.0.1", true},
        {"[::ffff:127.0.0.2]", true},
        {"mail.localhost", false}, // a name the system may look up anywhere
        {"localhost.example.org", false},
        {"localhost2", false},
        {"128.0.0.1", false},
        {"126.255.255.255", false},
        {"127.1", false}, // short forms are names to the resolver, not addresses
        {"0127.0.0.1", false},
        {"192.168.1.5", false},
        {"10.0.0.1", false},
        {"::", false},
        {"::2", false},
        {"::ffff:192.168.1.1", false},
        {"fe80::1", false},
        {"[::1", false},
        {"", false},
        {"smtp.example.org", false},
    };
    const SmtpTlsPolicy opportunistic{.RequireTls = false, .VerifyPeer = false, .VerifyHost = false};
    const SmtpTlsPolicy strict{.RequireTls = true, .VerifyPeer = true, .VerifyHost = true};
    for (const auto& c : cases) {
        EXPECT_EQ(isLoopbackHost(c.host), c.loopback) << c.host;
        EXPECT_TRUE(smtpTlsPolicyFor(c.host) == (c.loopback ? opportunistic : strict)) << c.host;
    }
}

// A remote relay gets neither the login nor the log unless encryption is up
// with a certificate the system trusts; a relay on this machine is served as
// it always was. (Tests reach loopback only, so the remote relay's policy is
// given to a loopback server here.)
TEST(SmtpSendTls, ARemoteRelayGetsNothingInClear) {
    const SmtpTestServer::Options selfSigned = selfSignedTls();
    if (selfSigned.certFile.empty()) GTEST_SKIP() << "openssl cannot make a test certificate here";
    SmtpTestServer::Options refused = SmtpTestServer::Mode("starttls-refused");
    const SmtpTlsPolicy remote = smtpTlsPolicyFor("smtp.example.org");
    const SmtpTlsPolicy local = smtpTlsPolicyFor("localhost");
    const struct {
        const char* name;
        SmtpTestServer::Options server;
        SmtpTlsPolicy policy;
        bool ok;
        const char* error;
    } cases[] = {
        {"STARTTLS refused, remote", refused, remote, false, "not sent in clear"},
        {"STARTTLS not offered, remote", SmtpTestServer::Mode("ok"), remote, false, "not sent in clear"},
        {"certificate nobody vouches for, remote", selfSigned, remote, false, "not sent in clear"},
        {"STARTTLS refused, loopback", refused, local, true, ""},
        {"STARTTLS not offered, loopback", SmtpTestServer::Mode("ok"), local, true, ""},
        {"certificate nobody vouches for, loopback", selfSigned, local, true, ""},
    };
    const LogMailMessage m =
        composeLogMail(LogMailAccount{}, "", "", LogAttachment{}, mailDate(std::time(nullptr)));
    for (const auto& c : cases) {
        SmtpTestServer server(c.server);
        ASSERT_TRUE(server.running()) << c.name;
        const SmtpResult r = sendSmtp(accountFor(server.port()), m, SmtpTimeouts{}, nullptr, c.policy);
        EXPECT_EQ(r.Ok, c.ok) << c.name << ": " << r.Error;
        EXPECT_NE(r.Error.find(c.error), std::string::npos) << c.name << ": " << r.Error;
        EXPECT_EQ(server.messages().size(), c.ok ? 1u : 0u) << c.name;
        if (!c.ok) {
            EXPECT_EQ(server.countEvents("AUTH "), 0u) << c.name << ": the login went out";
        }
    }
}

} // namespace
