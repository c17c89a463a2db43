// The log e-mail dialog as the user works it, against a loopback SMTP server.
#include "SmtpTestServer.h"
#include "app/LanguageModule.h"
#include "app/LogMailDialog.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// The language engine and lexicons the dialog is made with; kept for the run.
LanguageModule& language() {
    // Made once on first use and never deleted, so it outlives every dialog built from it.
    static LanguageModule* module = new LanguageModule;
    return *module;
}

// Each test writes a small log file and builds a dialog on it. The dialog's results and log lines
// are collected in shown and logs through its signals.
class EmailDialog : public ::testing::Test {
protected:
    struct Shown {
        bool ok;
        QString text;
    };
    void SetUp() override {
        // The explicit length keeps all six bytes exactly as listed, so the attachment can be
        // compared with them byte for byte.
        testenv::writeFile(logPath, std::string("a\r\n\xff\xfe\r\n", 6));
        email = std::make_unique<LogMailDialog>(language(), store);
        email->setLogFile(logPath);
        QObject::connect(email.get(), &LogMailDialog::resultReady, [this](bool ok, const QString& text) {
            shown.push_back({ok, text});
        });
        QObject::connect(email.get(), &LogMailDialog::logLine,
                         [this](const std::string& line) { logs.push_back(line); });
    }
    // The account is read from the settings file at the send.
    void useServer(uint16_t port) { writeLogMailIni("127.0.0.1", port, store.iniPath()); }
    // Polls for up to 30 seconds until at least n results have arrived.
    bool waitForResults(size_t n) {
        return testenv::waitUntil([&] { return shown.size() >= n; }, 30000);
    }
    // While a send runs, Abort stands in the send button's place; Close stays.
    bool busy() const {
        return email->sendButton()->isHidden() && !email->abortButton()->isHidden() &&
               email->abortButton()->isEnabled() && email->closeButton()->isEnabled() &&
               !email->sendStatus()->isHidden();
    }
    // The state between sends: Send shown and enabled, Abort hidden, Close enabled, and no status
    // shown.
    bool idle() const {
        return !email->sendButton()->isHidden() && email->sendButton()->isEnabled() && email->abortButton()->isHidden() &&
               email->closeButton()->isEnabled() && email->sendStatus()->isHidden();
    }
    // Counts the collected log lines that contain part anywhere.
    size_t logsWith(const std::string& part) const {
        return static_cast<size_t>(std::count_if(
            logs.begin(), logs.end(), [&](const auto& l) { return l.find(part) != std::string::npos; }));
    }

    // Members are built in this order for each test, each path in a fresh temporary directory.
    // email is destroyed before store, which it was built with.
    std::string logPath = testenv::makeTempDir("data") + "/VELNORA_Manager.log";
    SettingsStore store{testenv::makeTempDir("ini")};
    std::unique_ptr<LogMailDialog> email;
    std::vector<Shown> shown;
    std::vector<std::string> logs;
};

// Each control has a fixed object name and an accessible name equal to its English text; the two
// edits are named by their labels. The dialog starts idle.
TEST_F(EmailDialog, ControlsCarryTheirNamesAndTexts) {
    EXPECT_EQ(email->windowTitle(), "Send log file");
    const struct {
        QWidget* w;
        const char* name;
        const char* accessible;
    } controls[] = {
        {email->answerLabel(), "Label1", "Your e-mail for answer:"},
        {email->commentLabel(), "Label2", "Your comment:"},
        {email->comment(), "Comment", "Your comment:"},
        {email->answer(), "Answer", "Your e-mail for answer:"},
        {email->sendButton(), "Button1", "Send by Internet"},
        {email->closeButton(), "Button2", "Close"},
        {email->abortButton(), "AbortButton", "Abort"},
    };
    for (const auto& c : controls) {
        EXPECT_EQ(c.w->objectName(), c.name);
        EXPECT_EQ(c.w->accessibleName(), c.accessible) << c.name;
    }
    EXPECT_EQ(email->answerLabel()->text(), "Your e-mail for answer:");
    EXPECT_EQ(email->commentLabel()->text(), "Your comment:");
    EXPECT_EQ(email->sendButton()->text(), "Send by Internet");
    EXPECT_EQ(email->closeButton()->text(), "Close");
    EXPECT_TRUE(idle());
}

// Two sends in a row show the dialog is ready again after each, and the log count equals the
// number of sends so far.
TEST_F(EmailDialog, SendsWhileTheButtonsWaitThenTellsTheUser) {
    SmtpTestServer server;
    ASSERT_TRUE(server.running());
    useServer(server.port());
    email->show();
    email->comment()->setPlainText("Žluťoučký kůň\n.dot line");
    email->answer()->setText("me@example");

    for (size_t n = 1; n <= 2; ++n) {
        QTest::mouseClick(email->sendButton(), Qt::LeftButton);
        EXPECT_TRUE(busy()) << "send " << n;
        ASSERT_TRUE(waitForResults(n)) << "send " << n;
        EXPECT_TRUE(idle());
        EXPECT_TRUE(shown.back().ok);
        EXPECT_EQ(shown.back().text, language().text(Lexicon::LogSendSuccessful));
        EXPECT_EQ(shown.back().text, "Log send successful");
        EXPECT_TRUE(email->isVisible()) << "the dialog stays open after sending";
        EXPECT_EQ(logsWith("EMAIL: Log file sent to velnora-support@localhost (Included)"), n);
    }
    // Each stored message has the log's exact bytes as its one attachment. Its text is the comment
    // with LF line ends turned into CR LF and the dot line kept as typed, then the answer marker,
    // the answer, the log marker and Included.
    const auto msgs = server.messages();
    ASSERT_EQ(msgs.size(), 2u);
    for (const auto& m : msgs) {
        ASSERT_EQ(m["attachments"].toArray().size(), 1);
        EXPECT_EQ(partBytes(m["attachments"][0].toObject()), std::string("a\r\n\xff\xfe\r\n", 6));
        EXPECT_EQ(partBytes(m["texts"][0].toObject()),
                  "Žluťoučký kůň\r\n.dot line\r\n" + std::string(AnswerMarkerLine) + "\r\nme@example\r\n" +
                      LogMarkerLine + "\r\nIncluded");
    }

    // Closed and shown again, the comment and the answer are still there.
    QTest::mouseClick(email->closeButton(), Qt::LeftButton);
    // Close hides the dialog without clearing what was typed.
    EXPECT_FALSE(email->isVisible());
    email->show();
    EXPECT_EQ(email->comment()->toPlainText(), "Žluťoučký kůň\n.dot line");
    EXPECT_EQ(email->answer()->text(), "me@example");
}

// Three ways a send can fail. Each shows the same lexicon text, leaves one log line that starts
// with the error 1601 prefix and carries the reason, and returns the dialog to idle. For the first
// case the settings point to a loopback port where nothing listens.
TEST_F(EmailDialog, FailureShowsTheErrorAndLogsWhy) {
    const struct {
        const char* name;
        const char* mode; // nullptr: nothing listens
        const char* logged;
    } cases[] = {
        {"nothing listens", nullptr, "Couldn't connect to server"},
        {"login refused", "deny-auth", "Login denied"},
        {"recipient refused", "reject-rcpt", "RCPT failed: 550"},
    };
    for (const auto& c : cases) {
        std::unique_ptr<SmtpTestServer> server;
        if (c.mode) {
            server = std::make_unique<SmtpTestServer>(SmtpTestServer::Mode(c.mode));
            ASSERT_TRUE(server->running()) << c.name;
        }
        useServer(server ? server->port() : testenv::unusedLoopbackPort());
        shown.clear();
        logs.clear();
        email->sendButton()->click();
        EXPECT_TRUE(busy()) << c.name;
        ASSERT_TRUE(waitForResults(1)) << c.name;
        EXPECT_TRUE(idle()) << c.name;
        EXPECT_FALSE(shown[0].ok) << c.name;
        EXPECT_EQ(shown[0].text, language().text(Lexicon::LogNotSend)) << c.name;
        EXPECT_EQ(shown[0].text, "Log not send, check your internet connection");
        ASSERT_EQ(logs.size(), 1u) << c.name;
        EXPECT_EQ(logs[0].rfind("EMAIL: error 1601: procedure Button1Click. ", 0), 0u) << logs[0];
        EXPECT_NE(logs[0].find(c.logged), std::string::npos) << logs[0];
    }
}

// The listener accepts the connection but never greets, and the dialog's timeouts are cut to 1 s
// to connect and 2 s in all. A 10 ms timer stands for other work on the window thread: ticks above
// zero show the click did not block while waiting.
TEST_F(EmailDialog, ASilentServerLeavesTheWindowsRunning) {
    uint16_t port = 0;
    const int listener = testenv::listenLoopback(&port); // takes the connection, never greets
    useServer(port);
    email->timeouts.ConnectMs = 1000;
    email->timeouts.TotalMs = 2000;
    int ticks = 0;
    QTimer other; // stands for the panels' timers
    QObject::connect(&other, &QTimer::timeout, [&] { ++ticks; });
    other.start(10);

    email->sendButton()->click();
    EXPECT_TRUE(shown.empty()) << "the click returns before the send ends";
    EXPECT_TRUE(busy());
    ASSERT_TRUE(waitForResults(1));
    EXPECT_GT(ticks, 0) << "the window thread went on while the server said nothing";
    EXPECT_FALSE(shown[0].ok);
    EXPECT_EQ(logsWith("Timeout was reached"), 0u); // the library's own detailed text is the one logged
    EXPECT_EQ(logsWith("timed out"), 1u);
    ::close(listener);
}

// Ten-minute timeouts leave the dialog's destruction as the only way this send ends. processEvents
// delivers anything already queued, so empty shown and logs mean nothing arrives once the dialog
// is gone.
TEST_F(EmailDialog, ADialogDestroyedMidSendHearsNothing) {
    uint16_t port = 0;
    const int listener = testenv::listenLoopback(&port);
    useServer(port);
    email->timeouts.ConnectMs = 600000; // only the dialog's going away ends this send
    email->timeouts.TotalMs = 600000;
    email->sendButton()->click();
    ASSERT_TRUE(busy());
    email.reset(); // returns once the send has given up
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(logs.empty());
    ::close(listener);
}

// A relay that takes the message and never answers: Abort, the close
// control, Escape or "Close" end the send at once and leave the dialog ready
// for the next one; the aborted send reports nothing later.
TEST_F(EmailDialog, AHangingSendIsEndedAtOnce) {
    // In hang-data mode the server stalls at DATA, and long timeouts leave only the user to end
    // each send. n counts sends: DATA hang reaching n means this send is stuck before it is ended,
    // and CLOSED reaching n means its connection was closed.
    SmtpTestServer hanging(SmtpTestServer::Mode("hang-data"));
    ASSERT_TRUE(hanging.running());
    useServer(hanging.port());
    email->timeouts.ConnectMs = 600000; // only the user ends these sends
    email->timeouts.TotalMs = 600000;
    email->timeouts.LowSpeedSeconds = 600;
    email->show();
    const struct {
        const char* name;
        std::function<void()> end;
        bool staysOpen;
    } ways[] = {
        {"Abort", [&] { QTest::mouseClick(email->abortButton(), Qt::LeftButton); }, true},
        {"close control", [&] { email->close(); }, false},
        {"Escape", [&] { QTest::keyClick(email.get(), Qt::Key_Escape); }, false},
        {"Close", [&] { QTest::mouseClick(email->closeButton(), Qt::LeftButton); }, false},
    };
    size_t n = 0;
    for (const auto& way : ways) {
        ++n;
        logs.clear();
        email->show();
        QTest::mouseClick(email->sendButton(), Qt::LeftButton);
        ASSERT_TRUE(busy()) << way.name;
        ASSERT_TRUE(testenv::waitUntil([&] { return hanging.countEvents("DATA hang") == n; }, 30000))
            << way.name;
        way.end();
        EXPECT_TRUE(idle()) << way.name;
        // Abort keeps the dialog open and the other three ways close it. Each leaves only the
        // aborted line in the log.
        EXPECT_EQ(email->isVisible(), way.staysOpen) << way.name;
        EXPECT_EQ(logs, std::vector<std::string>{"EMAIL: Log file not sent: the send was aborted"})
            << way.name;
        // The send's connection ends now, not at a bound minutes away.
        ASSERT_TRUE(testenv::waitUntil([&] { return hanging.countEvents("CLOSED") == n; }, 30000))
            << way.name;
    }
    // None of the four aborted sends delivered a result.
    EXPECT_TRUE(shown.empty());

    // The next send, to a relay that answers, is told as usual, and it alone:
    // what the aborted sends report on their way out is dropped.
    SmtpTestServer server;
    ASSERT_TRUE(server.running());
    useServer(server.port());
    logs.clear();
    email->show();
    email->sendButton()->click();
    ASSERT_TRUE(waitForResults(1));
    EXPECT_TRUE(idle());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].ok);
    // The log holds only the success line, although four aborted sends ended earlier.
    EXPECT_EQ(logs, std::vector<std::string>{"EMAIL: Log file sent to velnora-support@localhost (Included)"});
}

} // namespace
