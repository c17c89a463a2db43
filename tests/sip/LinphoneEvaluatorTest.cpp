/*
 * Tests LinphoneEvaluator, which turns pieces of client output and user actions into a SipActions
 * list (sends, events to raise, sounds, timers and polls). It also tracks call ids, call flags and
 * registration, in either the classic or the Debian wording. callIdFrom and the secret masking are
 * tested alongside. The helpers sends, kinds, count and first pick parts out of an action list,
 * and debian() gives an evaluator that has already seen the Debian client's first prompt. Output
 * is fed in whole or split pieces, and each test checks both the returned actions and the public
 * state.
 */
#include "sip/LinphoneEvaluator.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using K = SipAction::Kind;

namespace {

// The text of each Send action, in order.
std::vector<std::string> sends(const SipActions& a) {
    std::vector<std::string> out;
    for (const auto& x : a)
        if (x.kind == K::Send) out.push_back(x.text);
    return out;
}

std::vector<K> kinds(const SipActions& a) {
    std::vector<K> out;
    for (const auto& x : a)
        out.push_back(x.kind);
    return out;
}

// Number of actions of kind k.
int count(const SipActions& a, K k) {
    int n = 0;
    for (const auto& x : a)
        n += x.kind == k;
    return n;
}

// The first action of kind k, or nullptr when there is none. The pointer points into a, so a must
// outlive it.
const SipAction* first(const SipActions& a, K k) {
    for (const auto& x : a)
        if (x.kind == k) return &x;
    return nullptr;
}

// A Debian client that has shown its first prompt.
LinphoneEvaluator debian() {
    // The warning and the "linphonec> " prompt are Debian wording; that first prompt counts as the
    // start.
    LinphoneEvaluator e;
    e.evaluate("Warning: video is disabled in linphonec, use -V or -C or -D to enable.\nlinphonec> ");
    return e;
}

} // namespace

// callIdFrom returns the whole run of digits after the first "assigned id ". 2147483647 is kept,
// but the 11-digit 12345678901 or a missing number gives an empty id.
TEST(CallId, WholeRunOfDigitsAfterAssignedId) {
    struct Case {
        const char* text;
        const char* id;
    };
    const Case cases[] = {
        {"Establishing call id to sip:x, assigned id 1\r\n", "1"},
        {"Receiving new incoming call from sip:d@h, assigned id 12 more", "12"},
        {"assigned id 104\r\nEstablishing call id to", "104"},
        {"x assigned id 1234", "1234"},
        {"x assigned id 2147483647\n", "2147483647"},
        {"x assigned id 12345678901\n", ""}, // longer than any id the client gives
        {"x assigned id \n", ""},
        {"no id here", ""},
        {"a assigned id 7\n assigned id 9\n", "7"}, // the first one counts
    };
    for (const auto& c : cases)
        EXPECT_EQ(callIdFrom(c.text), c.id) << c.text;
}

// The client numbers calls for as long as it runs: ids of every length are
// read whole, also when the announcing line comes in two pieces, and only the
// end of that very call makes the desk idle.
TEST(CallId, IdsOfEveryLengthThroughEstablishingReceivingAndEnded) {
    for (const std::string id : {"1", "9", "10", "99", "100", "104", "1234"}) {
        // An end line for other begins with the same digits as id, so this checks that it does not
        // end this call.
        const std::string other = id + "0"; // a longer id that starts the same
        const auto split = [&](LinphoneEvaluator& e, const std::string& line) {
            // For id "104" the cut falls after "1": the first piece ends "assigned id 1" and the
            // second brings "04\n". The evaluator must wait and read 104, not 1.
            const size_t cut = line.rfind(id) + 1; // after the id's first digit
            e.evaluate(line.substr(0, cut));
            return e.evaluate(line.substr(cut));
        };
        {
            auto e = debian();
            e.panelIp = "127.0.0.1";
            e.callButton();
            split(e, "Establishing call id to sip:YOXPanel@127.0.0.1, assigned id " + id + "\n");
            EXPECT_EQ(e.connectedCallId, id);
            e.evaluate("Call " + other + " to sip:YOXPanel@127.0.0.1 ended (Call declined).\n");
            EXPECT_TRUE(e.outgoingCall) << id << ": another call ended";
            e.evaluate("Call " + id + " to sip:YOXPanel@127.0.0.1 ended (Call declined).\n");
            EXPECT_FALSE(e.outgoingCall) << id;
        }
        {
            // Incoming: the announce asks once and keeps the ringing id. Answering makes it the
            // connected id, and only the end line for id clears incomingCall.
            auto e = debian();
            const auto a =
                split(e, "Receiving new incoming call from sip:door@127.0.0.1, assigned id " + id + "\n");
            EXPECT_EQ(count(a, K::AskIncomingCall), 1) << id;
            EXPECT_EQ(e.ringingCallId, id);
            e.answerIncomingCall(true);
            EXPECT_EQ(e.connectedCallId, id);
            e.evaluate("Call " + other + " with sip:door@127.0.0.1 error.\n");
            EXPECT_TRUE(e.incomingCall) << id << ": another call ended";
            e.evaluate("linphonec> Call " + id + " with sip:door@127.0.0.1 ended (No error).\n");
            EXPECT_FALSE(e.incomingCall) << id;
        }
        {
            // Refusing sends terminate with the whole id.
            auto e = debian();
            split(e, "Receiving new incoming call from sip:door@127.0.0.1, assigned id " + id + "\n");
            EXPECT_EQ(sends(e.answerIncomingCall(false)), std::vector<std::string>{"terminate " + id});
        }
    }
}

// Each call id comes from the line that announces that call, not from the
// first id anywhere in the piece.
TEST(CallId, IncomingAndOutgoingInOnePieceKeepTheirOwnIds) {
    // Outgoing id 7 and incoming id 8 arrive in one piece, and each keeps its own id. Refusing
    // call 8 leaves 7 connected.
    auto e = debian();
    e.panelIp = "127.0.0.1";
    e.callButton();
    e.evaluate("Establishing call id to sip:YOXPanel@127.0.0.1, assigned id 7\n"
               "Receiving new incoming call from sip:door@127.0.0.1, assigned id 8\n");
    EXPECT_EQ(e.ringingCallId, "8");
    EXPECT_EQ(sends(e.answerIncomingCall(false)), std::vector<std::string>{"terminate 8"});
    EXPECT_EQ(e.connectedCallId, "7");
}

// Each classic fragment on its own: "Ready" raises initialization. The port message raises an
// error with the whole piece and logs error 99 with the fragment quoted. "Call terminated" clears
// both call flags and returns no action. The establishing line sets the connected id. Registration
// lines raise a SIP event carrying the piece and set registered only on success; a later failure
// leaves it set, and "unregistered" clears it.
TEST(Evaluation, ClassicFragmentsOneByOne) {
    {
        LinphoneEvaluator e;
        EXPECT_EQ(kinds(e.evaluate("Ready\n")), std::vector<K>{K::RaiseInitializationSuccessful});
    }
    {
        LinphoneEvaluator e;
        const auto a = e.evaluate("x Could not start UDP transport on port 5060 y");
        ASSERT_EQ(kinds(a), (std::vector<K>{K::RaiseError, K::Log}));
        EXPECT_EQ(a[0].text, "x Could not start UDP transport on port 5060 y");
        EXPECT_EQ(a[1].text, "Error 99: \"Could not start UDP transport on port 5060\" ");
    }
    {
        LinphoneEvaluator e;
        e.outgoingCall = e.incomingCall = true;
        EXPECT_TRUE(e.evaluate("Call terminated\n").empty());
        EXPECT_FALSE(e.outgoingCall || e.incomingCall);
    }
    {
        LinphoneEvaluator e;
        const auto a = e.evaluate("Establishing call id to sip:YOXPanel@1.2.3.4, assigned id 1\r\n");
        EXPECT_TRUE(a.empty());
        EXPECT_EQ(e.connectedCallId, "1");
    }
    for (const char* reg : {"Registration on sip:s successful\n", "Registration on sip:s failed\n"}) {
        LinphoneEvaluator e;
        const auto a = e.evaluate(reg);
        ASSERT_EQ(kinds(a), std::vector<K>{K::RaiseSipEvent});
        EXPECT_EQ(a[0].text, reg);
        EXPECT_EQ(e.registered, std::string(reg).find("successful") != std::string::npos);
    }
    {
        LinphoneEvaluator e;
        e.registered = true;
        e.evaluate("Registration on sip:s failed\n"); // a failure leaves the state
        EXPECT_TRUE(e.registered);
        e.evaluate("unregistered\n");
        EXPECT_FALSE(e.registered);
    }
}

// The ringing id moves to connected on Yes, and the accepted event carries the announcing line
// without its CR LF.
TEST(Evaluation, IncomingCallAnsweredYesOrNo) {
    const std::string announce = "Receiving new incoming call from sip:door@10.0.0.7, assigned id 3\r\n";
    {
        LinphoneEvaluator e;
        e.timeBeforeCall = 25;
        const auto a = e.evaluate(announce);
        EXPECT_EQ(kinds(a),
                  (std::vector<K>{K::RaiseIncomingCall, K::PlayRing, K::StartRingTimer, K::AskIncomingCall}));
        EXPECT_EQ(first(a, K::StartRingTimer)->ms, 35000); // timeBeforeCall x 1000 + 10000
        EXPECT_EQ(e.ringingCallId, "3");
        EXPECT_TRUE(e.questionPending());
        const auto yes = e.answerIncomingCall(true);
        EXPECT_EQ(kinds(yes),
                  (std::vector<K>{K::StopRingTimer, K::RaiseIncomingCallAccepted, K::StopSound, K::Send}));
        // The announcing line alone: the rest of a piece is other output.
        EXPECT_EQ(first(yes, K::RaiseIncomingCallAccepted)->text,
                  "Receiving new incoming call from sip:door@10.0.0.7, assigned id 3");
        EXPECT_EQ(sends(yes), std::vector<std::string>{"answer"});
        EXPECT_TRUE(e.incomingCall);
        EXPECT_EQ(e.connectedCallId, "3");
        EXPECT_EQ(e.ringingCallId, "");
    }
    // Refusing, by hand or by the ring timer, sends "terminate 3". StopSound is left out when
    // byTimer is true, and an existing outgoing call is kept.
    for (bool byTimer : {false, true}) {
        LinphoneEvaluator e;
        e.outgoingCall = true;
        e.evaluate(announce);
        const auto no = e.answerIncomingCall(false, byTimer);
        EXPECT_EQ(sends(no), std::vector<std::string>{"terminate 3"});
        EXPECT_EQ(count(no, K::StopSound), byTimer ? 0 : 1); // the tone has replaced the ring
        EXPECT_FALSE(e.incomingCall);
        EXPECT_TRUE(e.outgoingCall); // a refusal keeps the outgoing call
        EXPECT_EQ(e.ringingCallId, "");
    }
}

// Accepting during an outgoing call sends "terminate 1" before "answer". The later end line for
// call 1 leaves the incoming call in place; only the end of call 2 clears it.
TEST(Evaluation, TakingACallWhileCallingOutEndsTheOutgoingOneFirst) {
    LinphoneEvaluator e;
    e.panelIp = "127.0.0.1";
    EXPECT_EQ(sends(e.callButton()), std::vector<std::string>{"call sip:YOXPanel@127.0.0.1"});
    e.evaluate("Establishing call id to sip:YOXPanel@127.0.0.1, assigned id 1\n");
    e.evaluate("Receiving new incoming call from sip:door@127.0.0.1, assigned id 2\n");
    EXPECT_EQ(sends(e.answerIncomingCall(true)), (std::vector<std::string>{"terminate 1", "answer"}));
    EXPECT_TRUE(e.incomingCall);
    EXPECT_FALSE(e.outgoingCall);
    // Debian then reports the end of the replaced call: the new one stays.
    e.evaluate("Call 1 to sip:YOXPanel@127.0.0.1 ended (Call terminated).\n");
    EXPECT_TRUE(e.incomingCall);
    e.evaluate("linphonec> Call 2 with sip:door@127.0.0.1 ended (No error).\n");
    EXPECT_FALSE(e.incomingCall);
}

// Actions come in check order up to the question, and the later checks wait for the answer.
// Answering releases StopRingTimer through Send and then the registration event. The connected id
// ends as 5: answering set it to 4, then the establishing check ran with its own line's id.
TEST(Evaluation, AllSevenChecksRunInOrderOnOnePiece) {
    LinphoneEvaluator e;
    e.outgoingCall = true;
    const std::string piece =
        "Ready\nCould not start UDP transport on port 5060\nCall terminated\n"
        "Receiving new incoming call from sip:d@h, assigned id 4\n"
        "Registration on sip:s successful\nEstablishing call id to sip:x, assigned id 5\n";
    const auto a = e.evaluate(piece);
    EXPECT_EQ(kinds(a),
              (std::vector<K>{K::RaiseInitializationSuccessful, K::RaiseError, K::Log, K::RaiseIncomingCall,
                              K::PlayRing, K::StartRingTimer, K::AskIncomingCall}));
    EXPECT_FALSE(e.outgoingCall); // "Call terminated" came before the question
    const auto b = e.answerIncomingCall(true);
    EXPECT_EQ(kinds(b), (std::vector<K>{K::StopRingTimer, K::RaiseIncomingCallAccepted, K::StopSound, K::Send,
                                        K::RaiseSipEvent}));
    EXPECT_TRUE(e.registered);
    EXPECT_EQ(e.connectedCallId, "5"); // check 7 ran after the answer, with its own line's id
}

// Idle and unregistered calls the panel; registered calls prefix plus number, "0102". An incoming
// or outgoing call is ended instead. With both flags set, only the incoming call ends and
// outgoingCall stays. Every result begins with StopSound.
TEST(Evaluation, CallButtonFollowsTheState) {
    struct Case {
        bool in, out, registered;
        std::string expected;
        bool outAfter, inAfter;
    };
    const Case cases[] = {
        {false, false, false, "call sip:YOXPanel@192.0.2.5", true, false},
        {false, false, true, "call 0102", true, false}, // prefix and number joined
        {true, false, true, "terminate", false, false},
        {false, true, false, "terminate", false, false},
        {true, true, false, "terminate", true, false}, // an incoming call is ended first
    };
    for (const auto& c : cases) {
        LinphoneEvaluator e;
        e.panelIp = "192.0.2.5";
        e.panelSipNumber = "102";
        e.callPrefix = "0";
        e.incomingCall = c.in;
        e.outgoingCall = c.out;
        e.registered = c.registered;
        const auto a = e.callButton();
        EXPECT_EQ(a.front().kind, K::StopSound);
        EXPECT_EQ(sends(a), std::vector<std::string>{c.expected});
        EXPECT_EQ(e.outgoingCall, c.outAfter);
        EXPECT_EQ(e.incomingCall, c.inAfter);
    }
    LinphoneEvaluator e;
    // A 300-character panel address is cut to 255 characters in the call command.
    e.panelIp = std::string(300, '1');
    EXPECT_EQ(sends(e.callButton())[0].size(), std::string("call sip:YOXPanel@").size() + 255);
}

// A fragment split over two pieces is found once, when it is complete. More text on the same line
// does not raise it again, while another "Ready" counts anew.
TEST(Evaluation, FragmentsSplitAcrossPiecesAreSeenOnceAndNeverTwice) {
    LinphoneEvaluator e;
    EXPECT_TRUE(e.evaluate("Rea").empty());
    EXPECT_EQ(count(e.evaluate("dy"), K::RaiseInitializationSuccessful), 1);
    EXPECT_EQ(count(e.evaluate(" and more"), K::RaiseInitializationSuccessful),
              0); // "Ready" is still in the line
    EXPECT_EQ(count(e.evaluate(" Ready\n"), K::RaiseInitializationSuccessful), 1); // a second one is new

    // The incoming call waits until its id has arrived.
    auto f = debian();
    // The question waits for the newline after the id. After a refusal, a later prompt does not
    // ask again.
    EXPECT_TRUE(f.evaluate("linphonec> Receiving new incoming ca").empty());
    EXPECT_TRUE(f.evaluate("ll from sip:door@127.0.0.1, assig").empty());
    const auto a = f.evaluate("ned id 1\n");
    EXPECT_EQ(count(a, K::AskIncomingCall), 1);
    EXPECT_EQ(f.ringingCallId, "1");
    EXPECT_NE(first(a, K::RaiseIncomingCall), nullptr);
    f.answerIncomingCall(false);
    EXPECT_EQ(count(f.evaluate("linphonec> "), K::AskIncomingCall), 0);
}

// In Debian wording only the first prompt means started. A bind failure on port 5060 becomes an
// error carrying the classic port text, and the later bind failure for port 5062 gives no action.
// "ended" and "error" lines end a call, while "in progress", "ringing" and "connected" lines do
// not.
TEST(Evaluation, DebianWordingMeansTheSame) {
    LinphoneEvaluator e;
    EXPECT_EQ(count(e.evaluate("Warning: video is disabled\nlinph"), K::RaiseInitializationSuccessful), 0);
    EXPECT_EQ(count(e.evaluate("onec> "), K::RaiseInitializationSuccessful),
              1); // the first prompt is the start
    EXPECT_EQ(count(e.evaluate("\nlinphonec> \nlinphonec> "), K::RaiseInitializationSuccessful), 0);
    EXPECT_EQ(e.dialect(), LinphoneEvaluator::Dialect::Debian);

    const auto port = e.evaluate(
        "2026-01-01 belle-sip-error-udp bind() failed for ::0 port 5060: Address already in use\n");
    ASSERT_NE(first(port, K::RaiseError), nullptr);
    EXPECT_NE(first(port, K::RaiseError)->text.find("Could not start UDP transport on port 5060"),
              std::string::npos);
    EXPECT_TRUE(e.evaluate("udp bind() failed for ::0 port 5062: Address already in use\n").empty());

    for (const char* end :
         {"Call 1 with sip:door@127.0.0.1 ended (No error).\n", "Call 1 with sip:door@127.0.0.1 error.\n",
          "Call 1 to sip:YOXPanel@127.0.0.1 error.\n", "Call 1 with sip:d@h ended (Busy).\n"}) {
        LinphoneEvaluator d;
        d.outgoingCall = true;
        d.evaluate(end);
        EXPECT_FALSE(d.outgoingCall) << end;
    }
    LinphoneEvaluator d;
    d.outgoingCall = true;
    d.evaluate("Call 1 to sip:x in progress.\nCall 1 to sip:x ringing.\nCall 1 with sip:x connected.\n");
    EXPECT_TRUE(d.outgoingCall);
}

// Debian register: sent with a leading blank, with a 500 ms poll scheduled. Other commands are
// held until the outcome is known, and each due poll sends "status register". "registered=-1" is
// no success and polling goes on. "registered, identity=" sets registered, raises success naming
// the server from the command, releases the held call and ends tracking.
TEST(Registration, DebianSuccessIsAskedForWithStatusRegister) {
    auto e = debian();
    auto a = e.command("register sip:101@127.0.0.1 127.0.0.1 secret");
    // The leading blank keeps the line (and its password) out of the client's history.
    EXPECT_EQ(sends(a), std::vector<std::string>{" register sip:101@127.0.0.1 127.0.0.1 secret"});
    EXPECT_EQ(first(a, K::SchedulePoll)->ms, 500);
    // Other commands wait until the outcome is known.
    EXPECT_TRUE(sends(e.command("call 0102")).empty());
    EXPECT_EQ(sends(e.pollDue()), std::vector<std::string>{"status register"});
    e.evaluate("status register\nregistered=-1\nlinphonec> ");
    EXPECT_FALSE(e.registered);
    EXPECT_EQ(sends(e.pollDue()), std::vector<std::string>{"status register"});
    a = e.evaluate("status register\nregistered, identity=sip:101@127.0.0.1 duration=3600\nlinphonec> ");
    ASSERT_NE(first(a, K::RaiseSipEvent), nullptr);
    EXPECT_EQ(first(a, K::RaiseSipEvent)->text, "Registration on sip:127.0.0.1 successful.");
    EXPECT_TRUE(e.registered);
    EXPECT_EQ(sends(a), std::vector<std::string>{"call 0102"}); // released
    EXPECT_FALSE(e.registrationTracking());
}

// A password prompt means failure: it is answered with an empty line and a failed event. Repeated
// prompts are not answered again, an empty status reply keeps polling, and "registered=-1"
// releases the held call with registered still false.
TEST(Registration, WrongPasswordPromptIsAnsweredAndNoCommandIsEaten) {
    auto e = debian();
    e.registered = false;
    e.command("register sip:101@127.0.0.1 127.0.0.1 wrong");
    EXPECT_TRUE(sends(e.command("call 0102")).empty());
    auto a = e.evaluate("\nPassword for 101 on 127.0.0.1: ");
    EXPECT_EQ(sends(a), std::vector<std::string>{""});
    EXPECT_EQ(first(a, K::RaiseSipEvent)->text, "Registration on sip:127.0.0.1 failed.");
    // The empty answer makes it ask again: that prompt is not answered twice,
    // and held commands stay back until "status register" is answered.
    a = e.evaluate("\nPassword for 101 on 127.0.0.1: \nPassword for 101 on 127.0.0.1: ");
    EXPECT_TRUE(sends(a).empty());
    EXPECT_EQ(count(a, K::RaiseSipEvent), 0);
    EXPECT_EQ(sends(e.pollDue()), std::vector<std::string>{"status register"}); // eaten as a password
    e.evaluate("status register\n\nlinphonec> ");
    EXPECT_EQ(sends(e.pollDue()), std::vector<std::string>{"status register"});
    a = e.evaluate("status register\nregistered=-1\nlinphonec> ");
    EXPECT_EQ(sends(a), std::vector<std::string>{"call 0102"});
    EXPECT_FALSE(e.registered);
}

// Taking or ending a call never waits for the outcome of a registration; a
// call still held back is dropped rather than ended.
TEST(Registration, AnswerAndTerminateGoAtOnceWhileARegistrationIsFollowed) {
    // While tracking, answer, terminate and ending the incoming call are sent at once instead of
    // being held.
    auto e = debian();
    e.command("register sip:101@127.0.0.1 127.0.0.1 pw");
    ASSERT_TRUE(e.registrationTracking());
    EXPECT_EQ(sends(e.answerButton()), std::vector<std::string>{"answer"});
    EXPECT_EQ(sends(e.command("terminate 3")), std::vector<std::string>{"terminate 3"});
    e.incomingCall = true;
    EXPECT_EQ(sends(e.callButton()), std::vector<std::string>{"terminate"});
    // A refused incoming call is ended at once too.
    e.evaluate("Receiving new incoming call from sip:door@127.0.0.1, assigned id 104\n");
    EXPECT_EQ(sends(e.answerIncomingCall(false)), std::vector<std::string>{"terminate 104"});

    // Calling out waits; ending that call before it went out drops it.
    e.panelIp = "127.0.0.1";
    EXPECT_TRUE(sends(e.callButton()).empty());
    EXPECT_TRUE(e.outgoingCall);
    // A second press drops the still-held call from the queue, so nothing is sent and heldCommands
    // is 0.
    EXPECT_TRUE(sends(e.callButton()).empty());
    EXPECT_FALSE(e.outgoingCall);
    EXPECT_EQ(e.heldCommands(), 0u);
    // Taking an incoming call also drops a call that is still held back.
    e.callButton();
    e.evaluate("Receiving new incoming call from sip:door@127.0.0.1, assigned id 105\n");
    EXPECT_EQ(sends(e.answerIncomingCall(true)), std::vector<std::string>{"answer"});
    // The success reply releases nothing, because the held call was dropped when the incoming call
    // was taken.
    const auto done = e.evaluate("status register\nregistered, identity=sip:101@127.0.0.1 duration=3600\n");
    EXPECT_TRUE(sends(done).empty()) << "nothing was left to release";
    EXPECT_FALSE(e.registrationTracking());
}

TEST(Registration, AnswerWhileTheClientWaitsForAPasswordIsNotTakenAsThePassword) {
    auto e = debian();
    e.command("register sip:101@127.0.0.1 127.0.0.1 wrong");
    EXPECT_EQ(sends(e.evaluate("\nPassword for 101 on 127.0.0.1: ")), std::vector<std::string>{""});
    // It asks again after the empty answer: the next line would be the password.
    e.evaluate("\nPassword for 101 on 127.0.0.1: ");
    // After a repeated prompt the client would take the next line as the password, so an empty
    // line goes before "answer"; the next press sends only "answer".
    EXPECT_EQ(sends(e.answerButton()), (std::vector<std::string>{"", "answer"}));
    EXPECT_EQ(sends(e.answerButton()), std::vector<std::string>{"answer"}) << "that question was answered";
}

// Eight due polls, each answered "registered=0", then the ninth gives up with a failure event and
// ends tracking.
TEST(Registration, NoAnswerForTooLongIsAFailure) {
    auto e = debian();
    e.command("register sip:101@127.0.0.1 127.0.0.1 pw");
    SipActions last;
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(sends(e.pollDue()), std::vector<std::string>{"status register"});
        e.evaluate("status register\nregistered=0\nlinphonec> ");
    }
    last = e.pollDue();
    ASSERT_NE(first(last, K::RaiseSipEvent), nullptr);
    EXPECT_EQ(first(last, K::RaiseSipEvent)->text, "Registration on sip:127.0.0.1 failed.");
    EXPECT_FALSE(e.registrationTracking());
}

// Debian prints nothing for unregister, so registered stays set until a status poll reports
// "registered=0".
TEST(Registration, DebianUnregisterIsConfirmedByStatus) {
    auto e = debian();
    e.registered = true;
    e.command("unregister");
    e.evaluate("unregister\nlinphonec> ");
    EXPECT_TRUE(e.registered); // it printed nothing
    e.pollDue();
    e.evaluate("status register\nregistered=0\nlinphonec> ");
    EXPECT_FALSE(e.registered);
}

// After "Ready" the classic wording is assumed: no poll is scheduled and nothing is held.
TEST(Registration, ClassicClientIsNeitherAskedNorHeldBack) {
    LinphoneEvaluator e;
    e.evaluate("Ready\n");
    const auto a = e.command("register sip:101@s p pw");
    EXPECT_EQ(count(a, K::SchedulePoll), 0);
    EXPECT_EQ(sends(e.command("call 0102")), std::vector<std::string>{"call 0102"});
}

// maskSecrets shows the password of a register line, with or without a leading blank, as "******"
// and leaves other lines unchanged. SecretMasker keeps state across pieces, so a password split as
// "se" + "cret" never shows, and the line end stops masking, so "status register" passes through.
TEST(Secrets, RegisterPasswordIsMaskedAlsoWhenTheEchoIsSplit) {
    EXPECT_EQ(maskSecrets("register sip:101@127.0.0.1 127.0.0.1 secret\r\n"),
              "register sip:101@127.0.0.1 127.0.0.1 ******\r\n");
    EXPECT_EQ(maskSecrets(" register sip:101@127.0.0.1 127.0.0.1 secret\r\n"),
              " register sip:101@127.0.0.1 127.0.0.1 ******\r\n");
    EXPECT_EQ(maskSecrets("call sip:YOXPanel@1.2.3.4\r\n"), "call sip:YOXPanel@1.2.3.4\r\n");
    SecretMasker m;
    std::string shown;
    for (const char* piece : {"linphonec>  r", "egister sip:101", "@127.0.0.1 127.0.0.1 se", "cret",
                              "\nlinphonec> ", "status register\n"})
        shown += m.mask(piece);
    EXPECT_EQ(shown.find("secret"), std::string::npos);
    EXPECT_EQ(shown.find("cret"), std::string::npos);
    EXPECT_NE(shown.find("127.0.0.1 127.0.0.1 ******\n"), std::string::npos);
    EXPECT_NE(shown.find("status register\n"), std::string::npos);
}

// A negative timeBeforeCall counts as 0, giving 10000 ms. A huge value is capped at 3600 s, giving
// 3600 × 1000 + 10000 = 3610000.
TEST(Evaluation, RingTimeIsClampedForDeviceValues) {
    LinphoneEvaluator e;
    e.timeBeforeCall = -5;
    EXPECT_EQ(e.ringTimeMs(), 10000);
    e.timeBeforeCall = 2000000000;
    EXPECT_EQ(e.ringTimeMs(), 3600 * 1000 + 10000);
}
