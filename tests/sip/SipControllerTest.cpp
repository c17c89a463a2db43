#include "sip/SipController.h"

#include "platform/Worker.h"

#include "SipTestSupport.h"
#include "support/TestEnv.h"

#include <QMessageBox>
#include <QPointer>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The controller's log lines, those of its end on the reaper thread included.
template <class Sink> void onLog(SipController& c, Sink sink) {
    // Both routes go to the same sink, so lines logged as the controller ends on the reaper thread
    // are caught as well as the signal's lines.
    QObject::connect(&c, &SipController::logLine, sink);
    c.shutdownLog = sink;
}

const char* DefaultScript =
    "start Ready\\n\n"
    "on call sip:YOXPanel@127.0.0.1 => Establishing call id to sip:YOXPanel@127.0.0.1, assigned id 1\\r\\n\n"
    "on  register sip:101@127.0.0.1 127.0.0.1 good => Registration on sip:127.0.0.1 successful\\n\n"
    "on  register sip:101@127.0.0.1 127.0.0.1 bad => Registration on sip:127.0.0.1 failed\\n\n"
    "on terminate => Call terminated\\n\n";

const std::string Incoming = "Receiving new incoming call from sip:door@127.0.0.1, assigned id 2\r\n";

// Short timings keep each run well under the waits used by the checks. The quit timeout of 1000 ms
// is what an ignore-quit client sits through before it is killed.
SipControllerTimings fast() {
    SipControllerTimings t;
    t.initializationMs = 20;
    t.quitTimeoutMs = 1000;
    t.toneMs = 50;
    t.thread.outputStepMs = 30;
    return t;
}

// The end of a controller runs on the reaper thread (the client's "quit",
// its time to leave, the leftovers): done, with its log lines, once this returns.
bool closed() {
    // True only if drainRetired finished within 10 s.
    return platform::drainRetired(std::chrono::seconds(10));
}

class Desk : public ::testing::Test {
protected:
    // The destructor body runs before the members go. Resetting and draining here lets the
    // controller's last log lines land in the still-live vectors.
    ~Desk() override {
        ctl.reset();
        closed(); // before the vectors it logs into go
    }
    void SetUp() override {
        if (!siptest::isolated()) GTEST_SKIP() << "needs a private network and PID namespace";
    }

    void start(const std::string& script = DefaultScript, SipControllerTimings t = fast()) {
        standin = std::make_unique<siptest::StandIn>(script);
        ctl = std::make_unique<SipController>(nullptr, t);
        onLog(*ctl, [this](const std::string& s) { logs.push_back(s); });
        QObject::connect(ctl.get(), &SipController::initialized, [this] { ++initialized; });
        QObject::connect(ctl.get(), &SipController::incomingCall, [this] { ++incoming; });
        QObject::connect(ctl.get(), &SipController::incomingCallAccepted,
                         [this](const std::string& s) { accepted.push_back(s); });
        QObject::connect(ctl.get(), &SipController::error,
                         [this](const std::string& s) { errors.push_back(s); });
        QObject::connect(ctl.get(), &SipController::sipEvent,
                         [this](const std::string& s) { sipEvents.push_back(s); });
        ASSERT_TRUE(testenv::waitUntil([&] { return initialized > 0; }));
    }
    bool sent(const std::vector<std::string>& expected, int ms = 3000) {
        return testenv::waitUntil([&] { return standin->commands() == expected; }, ms);
    }
    bool logged(const std::string& line) const {
        return std::find(logs.begin(), logs.end(), line) != logs.end();
    }

    std::unique_ptr<siptest::StandIn> standin;
    std::vector<std::string> logs, accepted, errors, sipEvents;
    int initialized = 0, incoming = 0;
    std::unique_ptr<SipController> ctl; // last: it still logs while it goes
};

} // namespace

TEST_F(Desk, StartsTheClientAndCallsOutAndEnds) {
    start();
    EXPECT_TRUE(logged("LINPHONE: Start linphone thread. "));
    EXPECT_TRUE(logged("LINPHONE: LINPHONE_THREAD: starting linphonec "));
    // With no registration, the call goes to the panel address as "call sip:YOXPanel@<ip>". The
    // reply assigns id 1, which becomes connectedCallId.
    ctl->setPanelIp("127.0.0.1");
    ctl->callButtonClick();
    ASSERT_TRUE(sent({"", "call sip:YOXPanel@127.0.0.1"}));
    ASSERT_TRUE(testenv::waitUntil([&] { return ctl->connectedCallId() == "1"; }));
    EXPECT_TRUE(ctl->outgoingCallActive());
    // A second click during the call sends a bare "terminate".
    ctl->callButtonClick();
    ASSERT_TRUE(sent({"", "call sip:YOXPanel@127.0.0.1", "terminate"}));
    EXPECT_FALSE(ctl->outgoingCallActive());
}

TEST_F(Desk, RegistrationReportsAndTheServerCallJoinsPrefixAndNumber) {
    start();
    ctl->sendCommand("register sip:101@127.0.0.1 127.0.0.1 bad");
    ASSERT_TRUE(testenv::waitUntil([&] { return sipEvents.size() == 1; }));
    EXPECT_NE(sipEvents[0].find("failed"), std::string::npos);
    EXPECT_FALSE(ctl->registered());
    // In the logged command the last word ("bad") is masked as "***".
    EXPECT_TRUE(logged("LINPHONE: LINPHONE_THREAD: >>> register sip:101@127.0.0.1 127.0.0.1 ***\r\n"));

    ctl->sendCommand("register sip:101@127.0.0.1 127.0.0.1 good");
    ASSERT_TRUE(testenv::waitUntil([&] { return ctl->registered(); }));
    // Once registered, the call is made by prefix and number: "0" joined to "102" gives "call
    // 0102" instead of the panel address.
    ctl->setCallPrefix("0");
    ctl->setPanelSipNumber("102");
    ctl->callButtonClick();
    ASSERT_TRUE(sent({"", " register sip:101@127.0.0.1 127.0.0.1 bad",
                      " register sip:101@127.0.0.1 127.0.0.1 good", "call 0102"}));
    // Neither password word appears in any log line, for the failed registration or the good one.
    for (const auto& l : logs) {
        EXPECT_EQ(l.find(" bad"), std::string::npos) << l;
        EXPECT_EQ(l.find(" good"), std::string::npos) << l;
    }
}

TEST_F(Desk, UnansweredCallIsRefusedWhenTheRingTimeRunsOut) {
    auto t = fast();
    // The ring timer lasts the ring time plus ringExtraMs: 0 s plus 300 ms here, so an unanswered
    // question closes after 0.3 s.
    t.evaluation.ringExtraMs = 300;
    start(DefaultScript, t);
    ctl->setRingTimeSeconds(0);
    // The question is read while it is up: once the ring time has closed it,
    // the controller lets it go at the event loop's next turn.
    QPointer<QMessageBox> shown;
    QString text;
    // The text is taken while the box exists. The QPointer turns null once the controller deletes
    // the closed box.
    QObject::connect(ctl.get(), &SipController::questionShown, [&](QMessageBox* box) {
        shown = box;
        text = box->text();
    });
    standin->say(Incoming);
    // The refusal uses the id from the incoming line ("assigned id 2").
    ASSERT_TRUE(sent({"", "terminate 2"}));
    EXPECT_EQ(text, "Receive incoming Call ?");
    EXPECT_TRUE(testenv::waitUntil([&] { return shown.isNull(); })) << "the closed question is let go";
    EXPECT_EQ(incoming, 1);
    EXPECT_TRUE(accepted.empty());
    EXPECT_FALSE(ctl->ringTimer()->isActive());
    EXPECT_EQ(ctl->incomingCallQuestion(), nullptr);
    EXPECT_EQ(ctl->ringingCallId(), "");
}

TEST_F(Desk, RingTimeIsTimeBeforeCallPlusTenSeconds) {
    start();
    ctl->setRingTimeSeconds(25);
    int interval = 0;
    bool active = false;
    QObject::connect(ctl.get(), &SipController::questionShown, [&](QMessageBox* box) {
        interval = ctl->ringTimer()->interval();
        active = ctl->ringTimer()->isActive();
        // Answering No refuses the call at once, sending "terminate 2" and stopping the ring
        // timer.
        box->done(QMessageBox::No);
    });
    standin->say(Incoming);
    ASSERT_TRUE(sent({"", "terminate 2"}));
    // With the default extra, 25 s of ring time gives 25000 plus 10000, which is 35000 ms.
    EXPECT_EQ(interval, 35000);
    EXPECT_TRUE(active);
    EXPECT_FALSE(ctl->ringTimer()->isActive());
}

// The console's hang-up of a ringing door phone: the question closes as the
// ring time would close it; with nothing ringing nothing happens.
TEST_F(Desk, EndingTheRingingQuestionRefusesTheCallAsItsRingTimeWould) {
    start();
    // Nothing is ringing yet, so this call must send nothing.
    ctl->endRingingQuestion();
    QObject::connect(ctl.get(), &SipController::questionShown, [&](QMessageBox*) {
        EXPECT_TRUE(ctl->ringTimer()->isActive());
        // While the question is up, ending it closes it the same way the ring timer would, with
        // "terminate 2".
        ctl->endRingingQuestion();
    });
    standin->say(Incoming);
    ASSERT_TRUE(sent({"", "terminate 2"})) << "only the refusal, nothing for the call before";
    EXPECT_TRUE(accepted.empty());
    EXPECT_EQ(ctl->incomingCallQuestion(), nullptr);
    EXPECT_FALSE(ctl->ringTimer()->isActive());
}

TEST_F(Desk, TakingACallWhileCallingOutEndsTheOutgoingCallFirst) {
    start();
    ctl->setPanelIp("127.0.0.1");
    ctl->callButtonClick();
    ASSERT_TRUE(testenv::waitUntil([&] { return ctl->connectedCallId() == "1"; }));
    QObject::connect(ctl.get(), &SipController::questionShown,
                     [&](QMessageBox* box) { box->done(QMessageBox::Yes); });
    standin->say(Incoming);
    // Taking the call first sends "terminate 1" for the outgoing call and then "answer". The
    // connected id changes from 1 to 2.
    ASSERT_TRUE(sent({"", "call sip:YOXPanel@127.0.0.1", "terminate 1", "answer"}));
    ASSERT_EQ(accepted.size(), 1u);
    EXPECT_NE(accepted[0].find("sip:door@127.0.0.1"), std::string::npos);
    EXPECT_TRUE(ctl->incomingCallActive());
    EXPECT_FALSE(ctl->outgoingCallActive());
    EXPECT_EQ(ctl->connectedCallId(), "2");
    // The call button now ends the incoming call.
    ctl->callButtonClick();
    ASSERT_TRUE(sent({"", "call sip:YOXPanel@127.0.0.1", "terminate 1", "answer", "terminate"}));
    EXPECT_FALSE(ctl->incomingCallActive());
}

TEST_F(Desk, TakenPortIsReported) {
    start();
    // The controller recognizes the port failure in the client's output, emits error, and logs it
    // as "Error 99" with the line quoted.
    standin->say("Could not start UDP transport on port 5060\n");
    ASSERT_TRUE(testenv::waitUntil([&] { return !errors.empty(); }));
    EXPECT_TRUE(testenv::waitUntil(
        [&] { return logged("LINPHONE: Error 99: \"Could not start UDP transport on port 5060\" "); }));
}

TEST_F(Desk, CommandBeforeTheClientExistsIsAnError) {
    standin = std::make_unique<siptest::StandIn>(DefaultScript);
    auto t = fast();
    // With a 60 s initialization delay the client does not exist during this run, so the call
    // button logs error 2714 and sendCommand returns false.
    t.initializationMs = 60000;
    SipController c(nullptr, t);
    onLog(c, [this](const std::string& s) { logs.push_back(s); });
    c.callButtonClick();
    EXPECT_TRUE(logged("LINPHONE: error 2714: .CallButtonClick "));
    EXPECT_FALSE(c.outgoingCallActive());
    EXPECT_FALSE(c.sendCommand("unregister"));
}

TEST_F(Desk, LeftoverClientIsKilledBeforeTheClientStartsAndTheClientQuitsAtTheEnd) {
    standin = std::make_unique<siptest::StandIn>(DefaultScript);
    // The pipe's read end becomes the leftover's standard input. Keeping the write end open means
    // the client never reads end of input and stays running.
    int keepOpen[2];
    ASSERT_EQ(::pipe(keepOpen), 0);
    const pid_t leftover = ::fork();
    if (leftover == 0) {
        ::dup2(keepOpen[0], 0);
        ::execlp("linphonec", "linphonec", nullptr);
        ::_exit(127);
    }
    ASSERT_TRUE(testenv::waitUntil([&] { return siptest::alive(leftover) && standin->pid() == leftover; }));
    {
        SipController c(nullptr, fast());
        onLog(c, [this](const std::string& s) { logs.push_back(s); });
        ASSERT_TRUE(testenv::waitUntil([&] { return c.client() && c.client()->clientPid() != 0; }));
        EXPECT_FALSE(siptest::alive(leftover));
        ASSERT_GE(logs.size(), 4u);
        // Order matters: the leftover is found and killed before the thread starts.
        EXPECT_EQ(std::vector<std::string>(logs.begin(), logs.begin() + 4),
                  (std::vector<std::string>{"LINPHONE: linphonec.exe found. try to kill it. ",
                                            "LINPHONE: killed linphonec, pid " + std::to_string(leftover),
                                            "LINPHONE: linphonec.exe succesfuly killed.",
                                            "LINPHONE: Start linphone thread. "}));
        // Cleared so the check after the close sees only the close's own lines.
        logs.clear();
    }
    // Leaving the scope hands the controller's end to the reaper thread; closed() waits until the
    // quit has been sent and handled.
    ASSERT_TRUE(closed());
    siptest::stop(leftover);
    ::close(keepOpen[0]);
    ::close(keepOpen[1]);
    // It left by itself after "quit": nothing had to be killed.
    EXPECT_EQ(standin->commands().back(), "quit");
    EXPECT_FALSE(logged("LINPHONE: linphonec.exe found. try to kill it. "));
}

TEST_F(Desk, ClientThatIgnoresQuitIsKilledAfterTheTimeOut) {
    standin = std::make_unique<siptest::StandIn>(std::string(DefaultScript) + "ignore-quit\n");
    pid_t client = 0;
    {
        SipController c(nullptr, fast());
        onLog(c, [this](const std::string& s) { logs.push_back(s); });
        ASSERT_TRUE(testenv::waitUntil([&] { return standin->pid() > 0; }));
        client = standin->pid();
    }
    // The quit time runs on the reaper thread: the window thread is already free.
    EXPECT_TRUE(siptest::alive(client));
    ASSERT_TRUE(closed());
    EXPECT_EQ(standin->commands().back(), "quit");
    EXPECT_TRUE(logged("LINPHONE: linphonec.exe found. try to kill it. "));
    EXPECT_TRUE(logged("LINPHONE: linphonec.exe succesfuly killed."));
    EXPECT_FALSE(siptest::alive(client));
}

TEST_F(Desk, ClientRunsInItsPrivateHome) {
    const std::string home = testenv::makeTempDir("data") + "/linphone-home";
    std::filesystem::create_directories(home);
    ::chmod(home.c_str(), 0755);
    // This file is placed before the controller runs, and it must be gone afterwards.
    testenv::writeFile(home + "/.linphonerc", "[sip]\nsip_port=1\n");
    standin = std::make_unique<siptest::StandIn>(DefaultScript);
    SipController c(nullptr, fast());
    c.setClientHome(home);
    ASSERT_TRUE(testenv::waitUntil([&] { return !testenv::readFile(standin->dir + "/env").empty(); }));
    EXPECT_EQ(testenv::readFile(standin->dir + "/env"),
              home + "\n" + home + "/.config\n" + home + "/.local/share\n");
    struct stat st {};
    ASSERT_EQ(::stat(home.c_str(), &st), 0);
    // The home is narrowed from 0755 to 0700.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(std::filesystem::is_directory(home + "/.local/share/linphone"));
    EXPECT_FALSE(std::filesystem::exists(home + "/.linphonerc"));
}

namespace {

// A client of someone: the stand-in with that HOME, current folder and user,
// its input held open so that it stays.
struct OtherClient {
    pid_t pid = 0;
    int input[2] = {-1, -1};
    std::string dir;

    OtherClient(const std::string& home, const std::string& cwd, uid_t user) {
        dir = testenv::makeTempDir("other");
        if (::pipe(input) != 0) return;
        const std::string program = std::string(VN_STANDIN_PATH);
        pid = ::fork();
        if (pid == 0) {
            ::dup2(input[0], 0);
            ::setenv("HOME", home.c_str(), 1);
            ::setenv("VN_STANDIN_DIR", dir.c_str(), 1);
            if (::chdir(cwd.c_str()) != 0) ::_exit(126);
            if (user != ::getuid() && ::setuid(user) != 0) ::_exit(126);
            ::execl(program.c_str(), "linphonec", nullptr);
            ::_exit(127);
        }
    }
    ~OtherClient() {
        siptest::stop(pid);
        ::close(input[0]);
        ::close(input[1]);
    }
    // It runs the stand-in under the name linphonec (the fork before the exec has another name).
    bool started() const {
        // cmdline holds the arguments separated by NULs. Exactly "linphonec" plus one NUL (10
        // bytes) means the exec is done.
        return testenv::readFile("/proc/" + std::to_string(pid) + "/cmdline") ==
               std::string("linphonec\0", 10);
    }
};

} // namespace

// Clients named linphonec are ended at the start and at the close only when
// they are this user's and run in our client home (as HOME or current folder).
TEST_F(Desk, OnlyOurOwnLeftoverClientsAreEnded) {
    const std::string home = testenv::makeTempDir("data") + "/linphone-home";
    const std::string other = testenv::makeTempDir("otherhome");
    std::filesystem::create_directories(home);
    standin = std::make_unique<siptest::StandIn>(std::string(DefaultScript) + "ignore-quit\n");
    struct Case {
        const char* what;
        std::string home, cwd;
        uid_t user;
        bool ours;
    };
    // A trailing slash still matches our home, and a current folder equal to our home counts too.
    // A folder below our home and a wholly other home do not count.
    std::vector<Case> cases = {
        {"our home", home, "/", ::getuid(), true},
        {"our home with a slash", home + "/", "/", ::getuid(), true},
        {"our home as its folder", other, home, ::getuid(), true},
        {"another home", other, other, ::getuid(), false},
        {"a home below ours", home + "/x", "/", ::getuid(), false},
    };
    // Only root can switch to uid 65534, so this case is added only when running as root.
    if (::getuid() == 0) cases.push_back({"another user in our home", home, "/", 65534, false});
    std::vector<std::unique_ptr<OtherClient>> clients;
    for (const auto& c : cases)
        clients.push_back(std::make_unique<OtherClient>(c.home, c.cwd, c.user));
    for (size_t i = 0; i < cases.size(); ++i)
        ASSERT_TRUE(testenv::waitUntil([&] { return clients[i]->started(); })) << cases[i].what;

    pid_t ownClient = 0;
    {
        SipController c(nullptr, fast());
        c.setClientHome(home);
        onLog(c, [this](const std::string& s) { logs.push_back(s); });
        ASSERT_TRUE(testenv::waitUntil([&] { return c.client() && c.client()->clientPid() != 0; }));
        ownClient = c.client()->clientPid();
        for (size_t i = 0; i < cases.size(); ++i) {
            // Each client of ours is dead once our client runs; every other client is still alive.
            EXPECT_EQ(siptest::alive(clients[i]->pid), !cases[i].ours) << cases[i].what;
            EXPECT_EQ(logged("LINPHONE: killed linphonec, pid " + std::to_string(clients[i]->pid)),
                      cases[i].ours)
                << cases[i].what;
        }
    }
    // At the close our client ignored "quit": it alone was ended.
    ASSERT_TRUE(closed());
    EXPECT_TRUE(logged("LINPHONE: killed linphonec, pid " + std::to_string(ownClient)));
    EXPECT_FALSE(siptest::alive(ownClient));
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(siptest::alive(clients[i]->pid), !cases[i].ours) << cases[i].what;
}

namespace {

// The wait starts at 100 ms and doubles up to 400 ms: 0.1, 0.2, 0.4, then 0.4 again.
SipControllerTimings restarting() {
    auto t = fast();
    t.restartFirstMs = 100;
    t.restartMaxMs = 400;
    return t;
}

size_t countLines(const std::vector<std::string>& logs, const std::string& fragment) {
    // Counts lines that contain the fragment anywhere, not only whole lines.
    return static_cast<size_t>(std::count_if(logs.begin(), logs.end(), [&](const std::string& l) {
        return l.find(fragment) != std::string::npos;
    }));
}

} // namespace

// A client killed while it runs is started again; meanwhile the call button
// says why calls are unavailable, and the registration is given to the new client.
TEST_F(Desk, KilledClientIsStartedAgainWithItsRegistration) {
    auto t = restarting();
    // A 300 ms first wait gives the "0.3 s" in the logged reason and leaves time to click while
    // the client is down.
    t.restartFirstMs = 300;
    start(DefaultScript, t);
    std::vector<std::string> shown;
    QObject::connect(ctl.get(), &SipController::callsUnavailable,
                     [&](const std::string& text) { shown.push_back(text); });
    ctl->sendCommand("register sip:101@127.0.0.1 127.0.0.1 good");
    ASSERT_TRUE(testenv::waitUntil([&] { return ctl->registered(); }));
    const pid_t first = standin->pid();
    ASSERT_GT(first, 0);

    // SIGKILL is signal 9, which the unavailability reason names.
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    ASSERT_TRUE(testenv::waitUntil([&] { return !ctl->unavailable().empty(); }));
    EXPECT_FALSE(ctl->registered()) << "the registration went with the client";
    ctl->setPanelIp("127.0.0.1");
    // While calls are unavailable, the click emits callsUnavailable with the reason and starts no
    // call.
    ctl->callButtonClick();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("the SIP client ended (signal 9)"), std::string::npos) << shown[0];
    EXPECT_FALSE(ctl->outgoingCallActive());
    EXPECT_TRUE(logged("LINPHONE: calls are unavailable: the SIP client ended (signal 9); the SIP client is "
                       "started again in 0.3 s"));

    // The second initialized comes from the new client started after the wait.
    ASSERT_TRUE(testenv::waitUntil([&] { return initialized == 2; }));
    EXPECT_NE(standin->pid(), first);
    EXPECT_TRUE(ctl->unavailable().empty());
    ASSERT_TRUE(testenv::waitUntil([&] { return ctl->registered(); }));
    ctl->setPanelSipNumber("102"); // registered again: the call goes by number
    ctl->callButtonClick();
    // Both clients write into one record of received lines.
    ASSERT_TRUE(sent({"", " register sip:101@127.0.0.1 127.0.0.1 good", "",
                      " register sip:101@127.0.0.1 127.0.0.1 good", "call 102"}))
        << testenv::readFile(standin->dir + "/commands.log") << [&] {
               std::string all;
               for (const auto& l : logs)
                   all += l + "\n";
               return all;
           }();
    EXPECT_TRUE(ctl->outgoingCallActive());
}

// A client that is not installed is looked for again and again, with a
// growing wait that is logged only when it changes; once it is there it runs.
TEST_F(Desk, MissingClientIsTriedAgainAndStartsOnceInstalled) {
    standin = std::make_unique<siptest::StandIn>(DefaultScript);
    std::vector<std::string> shown;
    std::vector<std::string> availability; // what the health sign is told
    {
        SipController c(nullptr, restarting());
        // No program by this name is on PATH, so each start fails until the link below is made.
        c.clientProgram = "velnora-missing-client";
        QObject::connect(&c, &SipController::availabilityChanged,
                         [&](const std::string& reason) { availability.push_back(reason); });
        onLog(c, [this](const std::string& s) { logs.push_back(s); });
        QObject::connect(&c, &SipController::callsUnavailable,
                         [&](const std::string& text) { shown.push_back(text); });
        QObject::connect(&c, &SipController::initialized, [&] { ++initialized; });
        // Tries after 0.1, 0.2, 0.4 s and then every 0.4 s: six tries are three at the longest wait.
        ASSERT_TRUE(testenv::waitUntil([&] { return c.startCount() >= 6 && !c.unavailable().empty(); }));
        c.callButtonClick();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NE(shown[0].find("velnora-missing-client was not found"), std::string::npos) << shown[0];
        EXPECT_EQ(standin->pid(), 0);

        // Installed under that name (first on PATH): it starts at the next try.
        std::filesystem::create_symlink(VN_STANDIN_PATH, standin->dir + "/bin/velnora-missing-client");
        ASSERT_TRUE(testenv::waitUntil([&] { return initialized == 1; }));
        EXPECT_TRUE(c.unavailable().empty());
        // Said once as it went (not at every try) and once as it came back.
        ASSERT_EQ(availability.size(), 2u);
        EXPECT_NE(availability[0].find("velnora-missing-client was not found"), std::string::npos);
        EXPECT_EQ(availability[1], "");
    }
    ASSERT_TRUE(closed());
    const std::string reason =
        "LINPHONE: calls are unavailable: the SIP client velnora-missing-client was not "
        "found (not installed, or not on PATH); the SIP client is started again in ";
    EXPECT_EQ(countLines(logs, reason + "0.1 s"), 1u);
    EXPECT_EQ(countLines(logs, reason + "0.2 s"), 1u);
    // Three lines in all share the reason: the 0.1 and 0.2 waits once each, and the 0.4 wait once
    // although it repeats.
    EXPECT_EQ(countLines(logs, reason), 3u) << "the longest wait is logged once";
    // Only the first failed try logs error 344.
    EXPECT_EQ(countLines(logs, "error 344"), 1u) << "a failed try again leaves no line of its own";
    EXPECT_EQ(countLines(logs, "LINPHONE: Start linphone thread. "), 1u);
    // The thread's starting line appears for the first, failed try and for the try that worked,
    // but not for the retries between.
    EXPECT_EQ(countLines(logs, "LINPHONE: LINPHONE_THREAD: starting linphonec "), 2u);
}

namespace {

// Another program (python3, as another user where we may switch) holding a
// UDP port on all addresses until it is let go.
struct PortHolderProgram {
    pid_t pid = 0;
    int input[2] = {-1, -1};
    int output[2] = {-1, -1};

    // The child uses the input pipe as standard input and the output pipe as standard output,
    // dropping to uid 65534 when run as root. Python binds an IPv6 UDP socket with V6ONLY off,
    // which also covers IPv4, prints "bound", and blocks reading its input.
    explicit PortHolderProgram(int port) {
        if (::pipe(input) != 0 || ::pipe(output) != 0) return;
        const std::string code = "import socket,sys\n"
                                 "s=socket.socket(socket.AF_INET6,socket.SOCK_DGRAM)\n"
                                 "s.setsockopt(socket.IPPROTO_IPV6,socket.IPV6_V6ONLY,0)\n"
                                 "s.bind(('::'," +
                                 std::to_string(port) +
                                 "))\n"
                                 "print('bound',flush=True)\n"
                                 "sys.stdin.read()\n";
        pid = ::fork();
        if (pid == 0) {
            ::dup2(input[0], 0);
            ::dup2(output[1], 1);
            ::close(input[1]);
            ::close(output[0]);
            if (::getuid() == 0 && ::setuid(65534) != 0) ::_exit(126);
            ::execlp("python3", "python3", "-c", code.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(input[0]);
        ::close(output[1]);
    }
    bool bound() {
        char buf[16] = {};
        // Reads the 5 letters of "bound". The zeroed buffer ends the string after them.
        return ::read(output[0], buf, 5) == 5 && std::string(buf) == "bound";
    }
    // Lets the port go: the program ends when its input closes.
    void release() {
        ::close(input[1]);
        // Closing the write end gives python end of input, so it exits. waitpid reaps it, and pid
        // 0 keeps the destructor from stopping it again.
        input[1] = -1;
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = 0;
    }
    ~PortHolderProgram() {
        if (pid > 0) siptest::stop(pid);
        ::close(input[1]);
        ::close(output[0]);
    }
};

} // namespace

// The port taken before the start: no second listener is started (it would
// take the calls or be deaf), the holder is named, the call button says so,
// and the client starts once the port is free.
TEST_F(Desk, PortHeldByAnotherProgramKeepsTheClientFromStartingUntilItIsFree) {
    PortHolderProgram holder(5060);
    ASSERT_TRUE(holder.bound());
    standin = std::make_unique<siptest::StandIn>(DefaultScript);
    std::vector<std::string> conflicts, shown;
    {
        SipController c(nullptr, restarting());
        onLog(c, [this](const std::string& s) { logs.push_back(s); });
        QObject::connect(&c, &SipController::portConflict,
                         [&](const std::string& owner) { conflicts.push_back(owner); });
        QObject::connect(&c, &SipController::callsUnavailable,
                         [&](const std::string& text) { shown.push_back(text); });
        QObject::connect(&c, &SipController::initialized, [&] { ++initialized; });
        // No start at all, with the wait grown to its 400 ms maximum, shows several tries were
        // each refused because of the port.
        ASSERT_TRUE(testenv::waitUntil([&] { return c.startCount() == 0 && c.restartWaitMs() == 400; }));
        // The holder runs as "nobody" when started by root, and otherwise under our own uid.
        const std::string user = ::getuid() == 0 ? "nobody" : std::to_string(::getuid());
        ASSERT_EQ(conflicts.size(), 1u) << "reported when the holder changes, not at every try";
        // rfind at position 0 checks that the owner text begins with "python3".
        EXPECT_EQ(conflicts[0].rfind("python3", 0), 0u) << conflicts[0];
        EXPECT_NE(conflicts[0].find(" (user " + user + ")"), std::string::npos) << conflicts[0];
        EXPECT_TRUE(logged("LINPHONE: the SIP client is not started: UDP port 5060 is held by " +
                           conflicts[0] + ", pid " + std::to_string(holder.pid)));
        EXPECT_EQ(standin->pid(), 0) << "no client was started";
        c.callButtonClick();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NE(shown[0].find("UDP port 5060 is held by " + conflicts[0]), std::string::npos) << shown[0];

        holder.release();
        ASSERT_TRUE(testenv::waitUntil([&] { return initialized == 1; }));
        EXPECT_GT(standin->pid(), 0);
        EXPECT_TRUE(c.unavailable().empty());
    }
    // Still one report after the port was freed and the controller closed.
    EXPECT_EQ(conflicts.size(), 1u);
}

namespace {

// A console's client in our client home, started by that console (a process
// that marks the client with its id, as the controller does); the console
// either keeps running or ends at once, leaving its client behind.
struct ConsoleClient {
    pid_t console = 0, client = 0;
    int input[2] = {-1, -1};

    // The console child puts its own pid into the marker variable before forking the client, so
    // the client inherits the mark. The client's pid is sent back through the report pipe. The
    // console then exits at once or waits forever in pause.
    ConsoleClient(const std::string& home, bool consoleRuns) {
        const std::string dir = testenv::makeTempDir("console");
        int report[2];
        if (::pipe(input) != 0 || ::pipe(report) != 0) return;
        const std::string program = std::string(VN_STANDIN_PATH);
        console = ::fork();
        if (console == 0) {
            ::setenv(SipController::consolePidVariable, std::to_string(::getpid()).c_str(), 1);
            const pid_t child = ::fork();
            if (child == 0) {
                ::dup2(input[0], 0);
                ::setenv("HOME", home.c_str(), 1);
                ::setenv("VN_STANDIN_DIR", dir.c_str(), 1);
                ::execl(program.c_str(), "linphonec", nullptr);
                ::_exit(127);
            }
            // The result of the write is not checked.
            [[maybe_unused]] auto n = ::write(report[1], &child, sizeof child);
            if (!consoleRuns) ::_exit(0);
            for (;;)
                ::pause();
        }
        ::close(report[1]);
        if (::read(report[0], &client, sizeof client) != sizeof client) client = 0;
        ::close(report[0]);
        // Reaping the ended console means its pid no longer names a live process, so its client is
        // a leftover.
        if (!consoleRuns) {
            int status = 0;
            ::waitpid(console, &status, 0);
            console = 0;
        }
    }
    ~ConsoleClient() {
        // The client is not a child of this process and is only killed here. The console, if still
        // running, is stopped.
        if (client > 0) ::kill(client, SIGKILL);
        siptest::stop(console);
        ::close(input[0]);
        ::close(input[1]);
    }
    bool started() const {
        return testenv::readFile("/proc/" + std::to_string(client) + "/cmdline") ==
               std::string("linphonec\0", 10);
    }
};

} // namespace

// Two consoles with one client home (the second one started while the
// single-instance lock could not be made): the second one never ends the
// first one's client; a client whose console is gone is a leftover.
TEST_F(Desk, ClientOfAnotherRunningConsoleIsNeverEnded) {
    const std::string home = testenv::makeTempDir("data") + "/linphone-home";
    std::filesystem::create_directories(home);
    standin = std::make_unique<siptest::StandIn>(DefaultScript);
    // Both clients share our home; one console is alive and the other is gone.
    ConsoleClient running(home, true), orphaned(home, false);
    ASSERT_TRUE(testenv::waitUntil([&] { return running.started() && orphaned.started(); }));
    SipController c(nullptr, fast());
    c.setClientHome(home);
    onLog(c, [this](const std::string& s) { logs.push_back(s); });
    ASSERT_TRUE(testenv::waitUntil([&] { return c.client() && c.client()->clientPid() != 0; }));
    EXPECT_TRUE(siptest::alive(running.client));
    EXPECT_FALSE(logged("LINPHONE: killed linphonec, pid " + std::to_string(running.client)));
    // Polled, because the orphaned client may still be going away after the controller's own
    // client has started.
    EXPECT_TRUE(testenv::waitUntil([&] { return !siptest::alive(orphaned.client); }));
    EXPECT_TRUE(logged("LINPHONE: killed linphonec, pid " + std::to_string(orphaned.client)));
}

// A client that cannot open its database (a read-only or full home) never
// listens: it is ended and tried again, and the call button says why.
TEST_F(Desk, ClientWithoutItsDatabaseIsEndedAndTriedAgain) {
    standin = std::make_unique<siptest::StandIn>(
        "start Unable to open linphone database /home/desk/.local/share/linphone/linphone.db\\n\n");
    const std::string home = testenv::makeTempDir("data") + "/linphone-home";
    std::vector<std::string> shown;
    SipController c(nullptr, restarting());
    c.setClientHome(home);
    onLog(c, [this](const std::string& s) { logs.push_back(s); });
    QObject::connect(&c, &SipController::callsUnavailable,
                     [&](const std::string& text) { shown.push_back(text); });
    // Five tries give the 0.1, 0.2 and 0.4 s waits and then repeats of 0.4 s.
    ASSERT_TRUE(testenv::waitUntil([&] { return c.startCount() >= 5 && !c.unavailable().empty(); }));
    // The reason names the client home set here, not the path printed by the client.
    EXPECT_EQ(c.unavailable(), "the SIP client cannot open its database in " + home);
    c.callButtonClick();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("cannot open its database"), std::string::npos) << shown[0];
    // One line for each distinct wait: 0.1, 0.2 and 0.4 s.
    EXPECT_EQ(countLines(logs, "LINPHONE: calls are unavailable: the SIP client cannot open its database"),
              3u)
        << "logged when the wait changes (0.1, 0.2, 0.4 s), not at each of the tries";
}
