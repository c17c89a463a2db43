// The desk's controller with Debian's real linphonec, against a second
// linphonec as the door phone and kamailio as the registrar, all on loopback.
#include "sip/SipController.h"

#include "platform/Worker.h"
#include "sip/ConsoleApp.h"

#include "SipTestSupport.h"
#include "support/TestEnv.h"

#include <QMessageBox>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The controller's log lines, those of its end on the reaper thread included.
template <class Sink> void onLog(SipController& c, Sink sink) {
    QObject::connect(&c, &SipController::logLine, sink);
    // Both paths feed one sink, so a test sees lines from the running controller and from its
    // shutdown in a single vector.
    c.shutdownLog = sink;
}

bool installed(const char* program) {
    // The shell's "command -v" exits 0 only when the program is found on the search path. Its
    // output is discarded to keep the test log quiet.
    return std::system((std::string("command -v ") + program + " > /dev/null 2>&1").c_str()) == 0;
}

// The door phone's side: a real linphonec on 127.0.0.1:5071 with its own home.
class DoorPeer {
public:
    DoorPeer() {
        home_ = testenv::makeTempDir("door");
        std::filesystem::create_directories(home_ + "/.local/share/linphone");
        testenv::writeFile(home_ + "/.linphonerc",
                           "[sip]\nsip_port=5071\nsip_tcp_port=0\nsip_tls_port=0\nbind_address=127.0.0.1\n"
                           "ipv6_migration_done=1\nuse_ipv6=0\nguess_hostname=0\ncontact=sip:door@127.0.0.1\n"
                           "[rtp]\naudio_rtp_port=7110\nvideo_rtp_port=9110\ntext_rtp_port=11110\n"
                           "bind_address=127.0.0.1\n"
                           "[video]\ncapture=0\ndisplay=0\nautomatically_initiate=0\n");
        thread_ = std::make_unique<SipClientThread>();
        thread_->environment = environmentWith(clientHomeVariables(home_));
        thread_->timings.outputStepMs = 50;
        // The callback captures the shared_ptr by value, so its buffer outlives the DoorPeer while
        // the thread still holds the callback. The mutex guards text between the client's output
        // and saw().
        auto out = out_;
        thread_->onOutput = [out](const std::string& s) {
            std::lock_guard l(out->m);
            out->text += s;
            return true;
        };
        thread_->start();
    }
    ~DoorPeer() {
        // Asking the client to quit lets it end cleanly; it gets 3 seconds to do so.
        thread_->writeLine("quit");
        thread_->waitEnded(std::chrono::seconds(3)); // else the stop below kills it
    }
    void send(const std::string& cmd) { thread_->writeLine(cmd); }
    // Polls the accumulated output for up to ms. Output is never cleared, so a fragment seen once
    // keeps matching; for example, the first prompt stays found.
    bool saw(const std::string& fragment, int ms = 8000) {
        return testenv::waitUntil(
            [&] {
                std::lock_guard l(out_->m);
                return out_->text.find(fragment) != std::string::npos;
            },
            ms);
    }

private:
    struct Output {
        std::mutex m;
        std::string text;
    };
    std::string home_;
    std::shared_ptr<Output> out_ = std::make_shared<Output>();
    std::unique_ptr<SipClientThread> thread_;
};

class RealClient : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test body starts with a fresh desk whose client has already signalled initialized.
        if (!siptest::isolated()) GTEST_SKIP() << "needs a private network and PID namespace";
        if (!installed("linphonec")) GTEST_SKIP() << "linphonec is not installed";
        makeDesk();
    }
    // The desk goes: its client is told "quit" and has left once this returns.
    void closeDesk() {
        desk.reset();
        // On the first makeDesk, desk is still null, so the reset does nothing and the drain has
        // nothing to wait for.
        EXPECT_TRUE(platform::drainRetired(std::chrono::seconds(10)));
    }
    void makeDesk(SipControllerTimings t = {}) {
        closeDesk();
        // initialized counts this desk's signals only. Waiting for a value above 0 means this desk
        // is ready, and the killed-client test waits for 2 to see the restart.
        initialized = 0;
        t.thread.outputStepMs = 50;
        desk = std::make_unique<SipController>(nullptr, t);
        desk->setClientHome(testenv::makeTempDir("data") + "/linphone-home");
        onLog(*desk, [this](const std::string& s) {
            logs.push_back(s);
            if (std::getenv("VN_SIP_TRACE")) std::fprintf(stderr, "%s\n", s.c_str());
        });
        QObject::connect(desk.get(), &SipController::initialized, [this] { ++initialized; });
        QObject::connect(desk.get(), &SipController::incomingCallAccepted,
                         [this](const std::string& s) { accepted.push_back(s); });
        QObject::connect(desk.get(), &SipController::sipEvent,
                         [this](const std::string& s) { sipEvents.push_back(s); });
        QObject::connect(desk.get(), &SipController::questionShown,
                         [](QMessageBox* box) { box->done(QMessageBox::Yes); });
        ASSERT_TRUE(testenv::waitUntil([&] { return initialized > 0; }, 5000));
    }
    void TearDown() override {
        // The door goes first, then the desk, then the registrar.
        door.reset();
        closeDesk();
        siptest::stop(registrar);
    }
    void startRegistrar() {
        if (!installed("kamailio")) GTEST_SKIP() << "kamailio is not installed";
        const std::string dir = testenv::makeTempDir("kamailio");
        testenv::writeFile(dir + "/kamailio.cfg", R"(#!KAMAILIO
debug=1
log_stderror=yes
children=1
listen=udp:127.0.0.1:5060
alias="127.0.0.1:5060"
dns=no
rev_dns=no
auto_aliases=no
loadmodule "tm.so"
loadmodule "sl.so"
loadmodule "rr.so"
loadmodule "pv.so"
loadmodule "maxfwd.so"
loadmodule "textops.so"
loadmodule "siputils.so"
loadmodule "xlog.so"
loadmodule "usrloc.so"
loadmodule "registrar.so"
loadmodule "auth.so"
modparam("usrloc", "db_mode", 0)
modparam("registrar", "gruu_enabled", 0)
request_route {
  if (!mf_process_maxfwd_header("10")) { sl_send_reply("483", "Too Many Hops"); exit; }
  if (is_method("REGISTER")) {
    if (!pv_www_authenticate("$td", "secret", "0")) { www_challenge("$td", "0"); exit; }
    if (!save("location")) sl_reply_error();
    exit;
  }
  if (has_totag()) {
    if (loose_route()) {
      if (uri == myself) lookup("location");
      t_relay();
      exit;
    }
    if (is_method("ACK")) { if (t_check_trans()) t_relay(); exit; }
    if (uri == myself) lookup("location");
    t_relay();
    exit;
  }
  if (is_method("CANCEL")) { if (t_check_trans()) t_relay(); exit; }
  if (is_method("INVITE")) record_route();
  if (uri == myself) {
    if (!lookup("location")) { sl_send_reply("404", "Not Found"); exit; }
  }
  t_relay();
}
)");
        registrar =
            siptest::spawn({"kamailio", "-f", dir + "/kamailio.cfg", "-DD", "-E", "-n", "1", "-Y", dir});
        // Gives the registrar 300 ms to either start or exit before checking that it is still
        // alive.
        testenv::spin(300);
        ASSERT_TRUE(siptest::alive(registrar));
        // The registrar holds 5060 on this machine: the desk's client moves aside.
        desk->sendCommand("ports sip 5062");
    }
    bool deskSaw(const std::string& fragment, int ms = 8000) {
        return testenv::waitUntil(
            [&] {
                // Searches every line logged so far on each poll.
                for (const auto& l : logs)
                    if (l.find(fragment) != std::string::npos) return true;
                return false;
            },
            ms);
    }
    // Idle means no call is active in either direction.
    bool idle() const { return !desk->incomingCallActive() && !desk->outgoingCallActive(); }

    std::vector<std::string> logs, accepted, sipEvents;
    int initialized = 0;
    pid_t registrar = 0;
    std::unique_ptr<SipController> desk; // after what it logs into
    // Declared last so it is destroyed first; TearDown also resets it explicitly, before the desk.
    std::unique_ptr<DoorPeer> door;
};

} // namespace

TEST_F(RealClient, DoorPhoneCallsTheDeskWhichTakesItAndTheDoorEndsIt) {
    door = std::make_unique<DoorPeer>();
    // The prompt shows the door's client is ready for commands.
    ASSERT_TRUE(door->saw("linphonec> "));
    // With no registrar started, the desk's client is still on port 5060.
    door->send("call sip:desk@127.0.0.1:5060");
    ASSERT_TRUE(testenv::waitUntil([&] { return !accepted.empty(); }, 10000));
    // The announcing line alone, without the standard-error lines around it.
    EXPECT_EQ(accepted[0], "Receiving new incoming call from sip:door@127.0.0.1, assigned id 1");
    EXPECT_TRUE(desk->incomingCallActive());
    ASSERT_TRUE(door->saw("connected."));
    door->send("terminate");
    ASSERT_TRUE(testenv::waitUntil([&] { return idle(); }, 8000));
    // The desk logs "ended (" once the door's hang-up reaches it.
    EXPECT_TRUE(deskSaw("ended ("));
}

TEST_F(RealClient, DeskCallsTheDoorPhoneDirectly) {
    door = std::make_unique<DoorPeer>();
    ASSERT_TRUE(door->saw("linphonec> "));
    // Calls the door's address directly, with no registrar. The same button starts the outgoing
    // call here and ends it further down.
    desk->setPanelIp("127.0.0.1:5071");
    desk->callButtonClick();
    ASSERT_TRUE(door->saw("Receiving new incoming call from"));
    // The door may see the call before the desk's next output step reads the id line.
    EXPECT_TRUE(testenv::waitUntil([&] { return desk->connectedCallId() == "1"; }, 3000))
        << desk->connectedCallId();
    door->send("answer");
    ASSERT_TRUE(deskSaw("connected."));
    EXPECT_TRUE(desk->outgoingCallActive());
    desk->callButtonClick(); // ends it
    ASSERT_TRUE(door->saw("ended ("));
    EXPECT_TRUE(testenv::waitUntil([&] { return idle(); }, 8000));
}

TEST_F(RealClient, RegistersAndCallsTheDoorPhoneByNumberThroughTheRegistrar) {
    // startRegistrar also moves the desk's client to port 5062.
    startRegistrar();
    desk->sendCommand("register sip:101@127.0.0.1 127.0.0.1 secret");
    ASSERT_TRUE(testenv::waitUntil([&] { return !sipEvents.empty(); }, 6000));
    // The first sipEvent is the registration's outcome.
    EXPECT_EQ(sipEvents[0], "Registration on sip:127.0.0.1 successful.");
    EXPECT_TRUE(desk->registered());
    // The password given in the register command must appear in no logged line.
    for (const auto& l : logs)
        EXPECT_EQ(l.find("secret"), std::string::npos) << l;

    door = std::make_unique<DoorPeer>();
    ASSERT_TRUE(door->saw("linphonec> "));
    door->send("register sip:0102@127.0.0.1 127.0.0.1 secret");
    bool registered = false;
    // Registration is asynchronous, so this asks for its status up to 15 times, 300 ms each, about
    // 4.5 seconds in all.
    for (int i = 0; i < 15 && !registered; ++i) {
        door->send("status register");
        registered = door->saw("registered, identity=sip:0102@127.0.0.1", 300);
    }
    ASSERT_TRUE(registered);
    // The prefix "0" and the panel number "102" make "0102", the door's registered user. The call
    // command the desk wrote then shows in the log.
    desk->setCallPrefix("0");
    desk->setPanelSipNumber("102");
    desk->callButtonClick();
    ASSERT_TRUE(deskSaw(">>>call 0102\r\n"));
    ASSERT_TRUE(door->saw("Receiving new incoming call from"));
    door->send("answer");
    ASSERT_TRUE(deskSaw("connected."));
    desk->callButtonClick();
    ASSERT_TRUE(door->saw("ended ("));

    // The client keeps its command history in its home: without the register line.
    const std::string history = desk->clientHome() + "/.linphonec_history";
    // Closing the desk first means its client has left before the history file is read.
    closeDesk();
    EXPECT_NE(testenv::readFile(history).find("call 0102"), std::string::npos) << testenv::readFile(history);
    EXPECT_EQ(testenv::readFile(history).find("secret"), std::string::npos) << testenv::readFile(history);
}

// A registration nobody answers is followed for long; the door phone's call
// is taken meanwhile, not after the registration's outcome.
TEST_F(RealClient, TakingACallDoesNotWaitForARegistration) {
    SipControllerTimings t;
    // A million poll tries keep the registration tracked for the whole test, which the check below
    // relies on.
    t.evaluation.registrationPollTries = 1000000;
    makeDesk(t);
    desk->sendCommand("register sip:101@127.0.0.9 127.0.0.9 secret"); // nobody there
    // The status poll in the log shows tracking has begun before the door calls.
    ASSERT_TRUE(deskSaw(">>>status register"));
    door = std::make_unique<DoorPeer>();
    ASSERT_TRUE(door->saw("linphonec> "));
    door->send("call sip:desk@127.0.0.1:5060");
    ASSERT_TRUE(door->saw("connected.", 10000));
    EXPECT_TRUE(desk->incomingCallActive());
    EXPECT_TRUE(desk->evaluator().registrationTracking());
    door->send("terminate");
    ASSERT_TRUE(testenv::waitUntil([&] { return idle(); }, 8000));
}

TEST_F(RealClient, WrongPasswordIsReportedAndNoCommandIsEatenAsAPassword) {
    startRegistrar();
    door = std::make_unique<DoorPeer>();
    ASSERT_TRUE(door->saw("linphonec> "));
    desk->sendCommand("register sip:101@127.0.0.1 127.0.0.1 wrong");
    // Pressed while the client is about to ask for a password: held, then sent.
    desk->setPanelIp("127.0.0.1:5071");
    desk->callButtonClick();
    ASSERT_TRUE(testenv::waitUntil([&] { return !sipEvents.empty(); }, 6000));
    // The registrar rejects "wrong", so the outcome is a failure and the desk is not registered.
    EXPECT_EQ(sipEvents[0], "Registration on sip:127.0.0.1 failed.");
    EXPECT_FALSE(desk->registered());
    ASSERT_TRUE(door->saw("Receiving new incoming call from", 10000));
    // The held call command reached the client as a command: the door received the call, and the
    // command line was logged whole.
    EXPECT_TRUE(deskSaw(">>>call sip:YOXPanel@127.0.0.1:5071\r\n"));
    for (const auto& l : logs)
        EXPECT_EQ(l.find("wrong"), std::string::npos) << l;
}

TEST_F(RealClient, TakenPortShowsOnlyOnStandardErrorAndIsReported) {
    // Closing the desk frees 5060 for the socket below.
    closeDesk(); // its client held 5060
    // A dual-stack IPv6 socket with IPV6_V6ONLY off also holds the port for IPv4. The bind is
    // retried for up to 3 seconds in case the closed client's socket still has it.
    const int holder = ::socket(AF_INET6, SOCK_DGRAM, 0);
    ASSERT_GE(holder, 0);
    const int off = 0;
    ::setsockopt(holder, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    sockaddr_in6 any{};
    any.sin6_family = AF_INET6;
    any.sin6_port = htons(5060);
    any.sin6_addr = in6addr_any;
    ASSERT_TRUE(testenv::waitUntil(
        [&] { return ::bind(holder, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0; }, 3000));
    std::vector<std::string> errors;
    logs.clear();
    {
        SipController c(nullptr, SipControllerTimings{});
        c.setClientHome(testenv::makeTempDir("data2") + "/linphone-home");
        // As if the port was taken between the check before the start and the client's own bind.
        c.portHolders = [](int) { return std::vector<PortHolder>{}; };
        onLog(c, [this](const std::string& s) { logs.push_back(s); });
        QObject::connect(&c, &SipController::error, [&](const std::string& s) { errors.push_back(s); });
        // The inner scope ends the controller before the drain and before the holder closes, so no
        // new client can take the port in between.
        ASSERT_TRUE(testenv::waitUntil([&] { return !errors.empty(); }, 8000));
    }
    EXPECT_TRUE(platform::drainRetired(std::chrono::seconds(10)));
    ::close(holder);
    EXPECT_NE(errors[0].find("Could not start UDP transport on port 5060"), std::string::npos);
    EXPECT_NE(errors[0].find("bind() failed"), std::string::npos);
    // The formatted error line, quotes included, must already be in the log.
    EXPECT_TRUE(deskSaw("LINPHONE: Error 99: \"Could not start UDP transport on port 5060\" ", 0));
}

// The desk's client killed: calls are unavailable and the call button says
// why, until the client is started again; then a door phone's call is taken.
TEST_F(RealClient, KilledClientIsStartedAgainAndTakesCalls) {
    std::vector<std::string> shown;
    QObject::connect(desk.get(), &SipController::callsUnavailable,
                     [&](const std::string& text) { shown.push_back(text); });
    // SIGKILL gives the client no chance to exit cleanly. The controller must notice on its own,
    // which makes unavailable() non-empty.
    const pid_t first = desk->client()->clientPid();
    ASSERT_GT(first, 0);
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    ASSERT_TRUE(testenv::waitUntil([&] { return !desk->unavailable().empty(); }));
    desk->setPanelIp("127.0.0.1:5071");
    // While calls are unavailable, the button places no call and shows the reason once, through
    // callsUnavailable.
    desk->callButtonClick();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("the SIP client ended (signal 9)"), std::string::npos) << shown[0];

    // A second initialized signal means the restarted client is ready, and it has a new process
    // id.
    ASSERT_TRUE(testenv::waitUntil([&] { return initialized == 2; }, 10000));
    EXPECT_NE(desk->client()->clientPid(), first);
    door = std::make_unique<DoorPeer>();
    ASSERT_TRUE(door->saw("linphonec> "));
    door->send("call sip:desk@127.0.0.1:5060");
    ASSERT_TRUE(testenv::waitUntil([&] { return !accepted.empty(); }, 10000));
    EXPECT_TRUE(desk->incomingCallActive());
    ASSERT_TRUE(door->saw("connected."));
    door->send("terminate");
    ASSERT_TRUE(testenv::waitUntil([&] { return idle(); }, 8000));
}
