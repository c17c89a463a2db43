// The main window's SIP side against the scripted stand-in client.
#include "../sip/IncomingPieces.h"
#include "../sip/SipTestSupport.h"
#include "app/Console.h"
#include "app/EventLog.h"
#include "app/MainWindow.h"
#include "app/SettingsStore.h"
#include "doorphone/GuardPanel.h"
#include "platform/Folders.h"
#include "sip/PortCheck.h"
#include "sip/SipController.h"
#include "support/TestEnv.h"

#include <QMessageBox>
#include <QPixmap>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// The door phone's own report of its SIP number, as its events channel brings it.
void tellSipNumber(GuardPanel* panel, const std::string& number) {
    // Wraps the number in a [setting] chunk with CRLF line ends and feeds it through
    // handleEventsChunk, so it reaches the panel as if it came on its events channel; "door2"
    // becomes [setting]\r\nSIP_ACCOUNT_NAME="door2"\r\n.
    panel->handleEventsChunk("[setting]\r\nSIP_ACCOUNT_NAME=\"" + number + "\"\r\n");
}

const char* Script = "start Ready\\n\n"
                     "on  register sip:* => Registration on sip:127.0.0.1 successful\\n\n";

class ConsoleSip : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test here uses loopback addresses and port 5060, so without the private namespaces
        // it is skipped rather than run against the host's own network.
        if (!siptest::isolated()) GTEST_SKIP() << "needs a private network and PID namespace";
        ASSERT_EQ(::chdir(testenv::assetsDir().c_str()), 0);
        standin = std::make_unique<siptest::StandIn>(Script);
        // The configuration the console reads at its start.
        platform::createDirectories(dataFolder());
        // dataFolder() ends with a slash, which the constructor is given without: ".../VELNORA
        // Manager/" becomes ".../VELNORA Manager".
        ownStore = std::make_unique<SettingsStore>(dataFolder().substr(0, dataFolder().size() - 1));
        store = ownStore.get();
        store->setText("DoorPhoneIP1Text", "127.0.0.25");
        store->setText("DoorPhoneIP2Text", "127.0.0.250");
        store->setText("DoorPhoneIP3Text", "127.0.0.3");
        store->setText("DoorPhoneIP4Text", "127.0.0.4");
        store->setChecked("CheckBox2", true);
        store->setText("SipServerAdressText", "127.0.0.1");
        store->setText("SipProxyAdressText", "127.0.0.1");
        store->setText("MyPasswordText", "secret");
        store->setText("CallPrefixText", "9");
    }
    void TearDown() override { console.reset(); }
    static std::string dataFolder() {
        // The trailing slash lets callers append a file name such as LogFileName directly.
        return std::string(std::getenv("XDG_DATA_HOME")) + "/VELNORA Manager/";
    }
    void makeForm() {
        // The configuration has to be on disk before the Console is constructed, because the
        // console reads it at its start.
        ASSERT_TRUE(ownStore->save("EN"));
        console = std::make_unique<Console>();
        // After this line, edits go to the console's live settings; ownStore keeps only what was
        // saved.
        store = &console->settings(); // from now on the live configuration
        form = &console->window();
        // Each panel's echo hook is replaced by one that returns false, whatever address and
        // number it is given.
        for (auto* p : form->panels())
            p->testHooks().echo = [](const std::string&, int) { return false; };
    }
    // A log line holds its text between a tab, double quotes and CRLF, so only a whole text
    // matches: logged("s") finds a line whose text is exactly "s", not any line that contains an
    // s.
    bool logged(const std::string& text) const {
        std::string all = testenv::readFile(dataFolder() + LogFileName);
        return all.find("\t\"" + text + "\"\r\n") != std::string::npos;
    }
    // Commands are compared whole, leading space included, so " register ..." and "register ..."
    // are different commands.
    bool received(const std::string& command) const {
        for (const auto& c : standin->commands())
            if (c == command) return true;
        return false;
    }

    std::unique_ptr<siptest::StandIn> standin;
    std::unique_ptr<SettingsStore> ownStore;
    SettingsStore* store = nullptr;
    std::unique_ptr<Console> console;
    MainWindow* form = nullptr;
};

} // namespace

TEST_F(ConsoleSip, SipServerModeRegistersTwoSecondsAfterStartUp) {
    // Item index 1 is server mode and 0 is peer-to-peer, as the mode label checks in
    // SwitchingTheConnectionInTheDialog show.
    store->setItemIndex(1);
    makeForm();
    ASSERT_TRUE(testenv::waitUntil([&] { return console->sipServerMode(); }, 3000));
    EXPECT_EQ(console->sip().callPrefix(), "9");
    // The registration is not sent at start-up; a timer runs first, so the wait below allows 4 s
    // for it.
    EXPECT_TRUE(console->sipRegisterTimer()->isActive());
    ASSERT_TRUE(
        testenv::waitUntil([&] { return received(" register sip:101@127.0.0.1 127.0.0.1 secret"); }, 4000));
    // The command went out with the password, yet the log must not hold that same line in clear.
    EXPECT_FALSE(logged("LINPHONE: >>> register sip:101@127.0.0.1 127.0.0.1 secret"))
        << "the password is masked";
    EXPECT_TRUE(testenv::waitUntil(
        [&] { return form->logView()->toPlainText().contains("linphone initialization successful."); },
        2000));
}

TEST_F(ConsoleSip, PeerToPeerModeDialsTheDoorPhonesAddress) {
    makeForm();
    ASSERT_TRUE(
        testenv::waitUntil([&] { return !console->startTimer()->isActive() && standin->pid() != 0; }, 3000));
    testenv::spin(300);
    EXPECT_FALSE(console->sipServerMode());
    tellSipNumber(form->panel(1), "door2");
    form->panel(1)->callButtonClick();
    // Peer-to-peer mode targets panel 2's address, so the SIP number the door phone reported is
    // not set as the target.
    EXPECT_EQ(console->sip().panelIp(), "127.0.0.250");
    EXPECT_EQ(console->sip().panelSipNumber(), "") << "only the target of the current mode is set";
    EXPECT_TRUE(testenv::waitUntil([&] { return received("call sip:YOXPanel@127.0.0.250"); }, 3000));
}

// A real piece of the client's output announcing a call from 127.0.0.21,
// taken through the controller: only that door phone's panel gets the call,
// not panels whose address or number appears elsewhere in the piece.
TEST_F(ConsoleSip, AnAcceptedCallGoesToTheCallersPanelOnly) {
    store->setText("DoorPhoneIP1Text", "127.0.0.21");
    // Panel 2's address is a prefix of the caller's, and panel 3's appears elsewhere in the piece:
    // neither may take the call.
    store->setText("DoorPhoneIP2Text", "127.0.0.2"); // a prefix of the caller's address
    store->setText("DoorPhoneIP3Text", "127.0.0.1"); // the desk's own address, in the noise
    store->setText("DoorPhoneIP4Text", "127.0.0.4");
    makeForm();
    ASSERT_TRUE(
        testenv::waitUntil([&] { return !console->startTimer()->isActive() && standin->pid() != 0; }, 3000));
    // Panel numbers that also occur inside the piece's text must not match it either.
    tellSipNumber(form->panel(1), "20"); // in every time stamp
    tellSipNumber(form->panel(2), "202");
    tellSipNumber(form->panel(3), "1");
    // The question is answered Yes as soon as it is shown, so no modal box stops the test and the
    // client is told "answer".
    QObject::connect(&console->sip(), &SipController::questionShown,
                     [](QMessageBox* box) { box->done(QMessageBox::Yes); });
    const QImage incoming = QPixmap("button_telefon_maly_zvoni_prichozi_hovor.png").toImage();
    // A panel shows an incoming call when its button's picture equals the incoming-call picture,
    // compared pixel for pixel.
    const auto shows = [&](GuardPanel* p) { return p->incomingCallButton()->pixmap().toImage() == incoming; };
    for (auto* p : form->panels())
        ASSERT_FALSE(shows(p));

    standin->say(sipfixture::IncomingPiece);
    ASSERT_TRUE(testenv::waitUntil([&] { return received("answer"); }, 5000));
    EXPECT_TRUE(shows(form->panel(0)));
    EXPECT_FALSE(shows(form->panel(1)));
    EXPECT_FALSE(shows(form->panel(2)));
    EXPECT_FALSE(shows(form->panel(3)));
}

TEST_F(ConsoleSip, AnAcceptedCallFindsItsPanelByAddressOrByNumber) {
    makeForm();
    ASSERT_TRUE(testenv::waitUntil([&] { return !console->startTimer()->isActive(); }, 3000));
    tellSipNumber(form->panel(2), "door3");
    const QImage incoming = QPixmap("button_telefon_maly_zvoni_prichozi_hovor.png").toImage();
    const auto shows = [&](GuardPanel* p) { return p->incomingCallButton()->pixmap().toImage() == incoming; };
    console->incomingCallAccepted("Receiving new incoming call from sip:door@127.0.0.250, assigned id 1");
    EXPECT_FALSE(shows(form->panel(0))) << "127.0.0.25 is only part of it";
    EXPECT_TRUE(shows(form->panel(1)));
    EXPECT_FALSE(shows(form->panel(2)));
    EXPECT_FALSE(shows(form->panel(3))) << "an empty value never matches";
    console->incomingCallAccepted(
        "Receiving new incoming call from \"Door 3\" <sip:door3@127.0.0.9>, assigned id 2");
    EXPECT_TRUE(shows(form->panel(2)));
}

// The settings dialog's connection choice: entering server mode registers 2 s
// later, leaving it unregisters at once, and the label names the mode.
TEST_F(ConsoleSip, SwitchingTheConnectionInTheDialog) {
    makeForm();
    ASSERT_TRUE(
        testenv::waitUntil([&] { return !console->startTimer()->isActive() && standin->pid() != 0; }, 3000));
    EXPECT_EQ(form->modeLabel()->text(), "P2P Mode");
    const auto count = [&](const std::string& command) {
        const auto commands = standin->commands();
        return std::count(commands.begin(), commands.end(), command);
    };
    // Takes a copy of the store before the edit and hands its values to applySettings, so the
    // console can compare the old settings with the new, as it does after the dialog.
    const auto apply = [&](const std::function<void()>& edit) {
        const SettingsStore before = *store;
        edit();
        console->applySettings(before.value());
    };

    apply([&] { store->setItemIndex(1); });
    EXPECT_TRUE(console->sipServerMode());
    EXPECT_EQ(form->modeLabel()->text(), "SIP Server Mode");
    EXPECT_TRUE(console->sipRegisterTimer()->isActive());
    ASSERT_TRUE(
        testenv::waitUntil([&] { return received(" register sip:101@127.0.0.1 127.0.0.1 secret"); }, 4000));

    // A new password alone waits for the next entry into server mode.
    apply([&] { store->setText("MyPasswordText", "other"); });
    // Only an entry into server mode starts the registration timer; a changed password alone does
    // not.
    EXPECT_FALSE(console->sipRegisterTimer()->isActive());

    apply([&] { store->setItemIndex(0); });
    EXPECT_FALSE(console->sipServerMode());
    EXPECT_EQ(form->modeLabel()->text(), "P2P Mode");
    ASSERT_TRUE(testenv::waitUntil([&] { return received("unregister"); }, 3000));

    // In and out again before the registration was due: none is sent, and the
    // way out unregisters what the client may still hold.
    apply([&] { store->setItemIndex(1); });
    apply([&] { store->setItemIndex(0); });
    EXPECT_FALSE(console->sipRegisterTimer()->isActive());
    // Leaving server mode sends unregister each time, even when this registration was never sent.
    ASSERT_TRUE(testenv::waitUntil([&] { return count("unregister") == 2; }, 3000));
    EXPECT_EQ(count(" register sip:101@127.0.0.1 127.0.0.1 secret"), 1);
    EXPECT_EQ(count(" register sip:101@127.0.0.1 127.0.0.1 other"), 0);
}

TEST_F(ConsoleSip, RegistrationFailureLogsTheLetterSAndPanelOnesTimeReachesTheController) {
    makeForm();
    // A failed registration is logged as the single letter s, which logged() matches exactly.
    console->sipEvent("Registration on sip:127.0.0.1 failed");
    EXPECT_TRUE(logged("s"));
    // What door phone 1 says reaches the controller at once; the others' ring times are theirs.
    const auto ringTime = [](const std::string& seconds) {
        return "[setting]\r\nTIME_BEFORE_CALL=\"" + seconds + "\"\r\n";
    };
    // Panel 3's ring time leaves the controller at its 25 s, and no log line is written for it.
    form->panel(3)->handleEventsChunk(ringTime("99"));
    EXPECT_EQ(console->sip().ringTimeSeconds(), 25);
    EXPECT_FALSE(logged("Time before call set to 99 s"));
    form->panel(0)->handleEventsChunk(ringTime("7"));
    EXPECT_EQ(console->sip().ringTimeSeconds(), 7);
    EXPECT_TRUE(logged("Time before call set to 7 s"));
    // The same time again is no change: one line for it.
    form->panel(0)->handleEventsChunk(ringTime("7"));
    // Counts each occurrence of the line in the whole log file, searching again from one place
    // past the last match.
    const std::string all = testenv::readFile(dataFolder() + LogFileName);
    size_t lines = 0;
    for (size_t at = all.find("Time before call set to 7 s"); at != std::string::npos;
         at = all.find("Time before call set to 7 s", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u);
}

#include "sip/PortCheck.h"

#include <netinet/in.h>
#include <sys/socket.h>

TEST(PortCheck, ListingTable) {
    const std::string listing = "UNCONN 0 0 0.0.0.0:5061 0.0.0.0:* users:((\"other\",pid=11,fd=3))\n"
                                "UNCONN 0 0 127.0.0.1:5060 0.0.0.0:* users:((\"first\",pid=22,fd=3))\n"
                                "UNCONN 0 0 [::]:15060 [::]:* users:((\"near\",pid=33,fd=3))\n"
                                "UNCONN 0 0 0.0.0.0:5060 0.0.0.0:* users:((\"linphonec\",pid=44,fd=9))\n"
                                "UNCONN 0 0 0.0.0.0:40000 1.2.3.4:5060 users:((\"peer\",pid=55,fd=3))\n";
    using Pids = std::vector<pid_t>;
    // Of the two lines whose local port is 5060, the last (pid 44) wins; [::]:15060 does not count
    // as 5060, and neither does the peer port on the 40000 line.
    EXPECT_EQ(parsePortOwnerPids(listing, 5060), Pids{44}) << "the last line with the port decides";
    EXPECT_EQ(parsePortOwnerPids(listing, 5061), Pids{11});
    EXPECT_EQ(parsePortOwnerPids(listing, 7), Pids{});
    // The appended last line has the port but no users, so the answer is empty although earlier
    // lines named processes.
    EXPECT_EQ(parsePortOwnerPids(listing + "UNCONN 0 0 0.0.0.0:5060 0.0.0.0:*\n", 5060), Pids{})
        << "no process shown";
    // One line with two users gives both pids, in the order they appear.
    EXPECT_EQ(parsePortOwnerPids("UNCONN 0 0 [::]:5060 [::]:* users:((\"ss\",pid=7,fd=3),(\"a\",pid=1,fd=3))",
                                 5060),
              (Pids{7, 1}));
    EXPECT_EQ(parsePortOwnerPids("", 5060), Pids{});
}

TEST(PortCheck, FindsTheProgramThatHoldsThePort) {
    if (!siptest::isolated()) GTEST_SKIP() << "needs a private network namespace (port 5060)";
    // Holds UDP 5060 on loopback from this test process, so the lookup should name this test
    // program.
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(5060);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(portOwnerLookup(), "app_mainform_sip_tests");
    ::close(fd);
    // Once the socket is closed, nobody holds the port and the lookup gives an empty name.
    EXPECT_EQ(portOwnerLookup(), "");
}

// A sip: URI in the server field: the desk's identity is registered at its host.
TEST_F(ConsoleSip, ASipUriAsServerRegistersTheIdentityAtItsHost) {
    store->setItemIndex(1);
    // URIs stand as they are in the command: the identity is 101 at the server URI's host and
    // port, with the proxy URI passed as it is.
    store->setText("SipServerAdressText", "sip:127.0.0.1:5060;transport=udp");
    store->setText("SipProxyAdressText", "sip:127.0.0.1:5060");
    makeForm();
    EXPECT_TRUE(testenv::waitUntil(
        [&] { return received(" register sip:101@127.0.0.1:5060 sip:127.0.0.1:5060 secret"); }, 6000));
}

TEST(PortCheck, KernelTableRowsOfThePortWithTheirUsers) {
    // /proc/net/udp and /proc/net/udp6 rows, ports in hex (5060 = 13C4).
    const std::string table =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode "
        "ref "
        "pointer drops\n"
        "  1: 0100007F:13C4 00000000:0000 07 00000000:00000000 00:00000000 00000000  1000        0 4242 2 "
        "0000000000000000 0\n"
        "  2: 00000000:13C5 00000000:0000 07 00000000:00000000 00:00000000 00000000     0        0 4343 2 "
        "0000000000000000 0\n"
        "  3: 00000000000000000000000000000000:13c4 00000000000000000000000000000000:0000 07 "
        "00000000:00000000 "
        "00:00000000 00000000    65534        0 4444 2 0000000000000000 0\n"
        "  4: 00000000:9C40 0100007F:13C4 01 00000000:00000000 00:00000000 00000000     0        0 4545 2 "
        "0000000000000000 0\n";
    // Ports are in hex: 13C4 is 5060, 13C5 is 5061 and 9C40 is 40000; row 3's lowercase 13c4 on an
    // IPv6 address still matches.
    const auto rows = parseUdpTable(table, 5060);
    // Rows 1 and 3 have 5060 as their local port; row 4 has it only as the remote port and is left
    // out.
    ASSERT_EQ(rows.size(), 2u) << "the local port decides, on any address; a peer's port does not";
    EXPECT_EQ(rows[0].uid, 1000u);
    EXPECT_EQ(rows[0].inode, 4242u);
    EXPECT_EQ(rows[1].uid, 65534u);
    EXPECT_EQ(rows[1].inode, 4444u);
    EXPECT_TRUE(parseUdpTable(table, 7).empty());
    EXPECT_TRUE(parseUdpTable("", 5060).empty());
    // A row that ends after its state column gives no uid or inode, so it is not returned.
    EXPECT_TRUE(parseUdpTable("  1: 0100007F:13C4 00000000:0000 07\n", 5060).empty()) << "a cut row";
}

// The port held before the client's start: no client is started, and the
// window reports the holder (program and user) in the log and a message.
TEST_F(ConsoleSip, PortHeldBeforeTheStartIsReportedWithItsHolder) {
    // The port is bound before makeForm, so it is already held when the console would start its
    // client.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(5060);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    makeForm();
    std::vector<std::string> messages;
    // The message is read here instead of in a modal box.
    QObject::disconnect(&console->portCheck(), &PortCheck::blocked, nullptr, nullptr);
    QObject::connect(&console->portCheck(), &PortCheck::blocked,
                     [&](const std::string& m) { messages.push_back(m); });
    // When running as root, the holder reads "app_mainform_sip_tests (user root)"; the exact text
    // is only checked in that case.
    const std::string holder =
        "app_mainform_sip_tests (user " + std::string(::getuid() == 0 ? "root" : "") + ")";
    ASSERT_TRUE(testenv::waitUntil([&] { return !messages.empty(); }, 5000));
    ::close(fd);
    if (::getuid() == 0) {
        EXPECT_EQ(messages[0], "Could not start UDP transport on port 5060 (Voice). Blocking program is: " +
                                   holder + " Please stop this program.");
        EXPECT_TRUE(logged(
            "LINPHONE: Error 99: \"Could not start UDP transport on port 5060\", Blocking program is: " +
            holder));
    }
    EXPECT_EQ(standin->pid(), 0) << "no second listener";
    EXPECT_EQ(console->sip().startCount(), 0u);

    // The telephone button says why nothing happens.
    form->panel(0)->callButtonClick();
    QMessageBox* said = nullptr;
    // Finds, among the window's message boxes, the one whose text gives the reason the call button
    // does nothing.
    for (auto* box : form->findChildren<QMessageBox*>())
        if (box->text().contains("Calls are unavailable: UDP port 5060 is held by")) said = box;
    ASSERT_NE(said, nullptr);
    EXPECT_TRUE(said->isVisible());
    said->close();
}
