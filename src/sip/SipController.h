#pragma once
#include "common/SharedTypes.h"
#include "platform/Worker.h"
#include "sip/ClientHome.h"
#include "sip/IncomingCaller.h" // for the receivers of onIncomingCallAccepted
#include "sip/LinphoneEvaluator.h"
#include "sip/PortCheck.h"
#include "sip/SipClientThread.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct SipControllerTimings {
    int initializationMs = 700; // from creation to the client's start
    int ringTimerMs = 35000;    // the ring timer's interval until a call sets it
    int quitTimeoutMs = 2500;   // at shutdown: the client's time to leave after "quit" before it is killed
    int toneHz = 1000;          // sounded when an incoming call was not answered in time
    int toneMs = 1000;
    // A client that ended or could not start is started again after a wait
    // that begins here, doubles at each failure up to restartMaxMs, and begins
    // here again once a client has run for restartResetMs.
    int restartFirstMs = 1000;
    int restartMaxMs = 30000;
    int restartResetMs = 60000;
    LinphoneEvaluatorTimings evaluation;
    SipClientTimings thread;
};

// The desk's telephone: starts the console SIP client, turns the call buttons
// into its commands, reads its output for calls and registrations, asks the
// user whether to take an incoming call and reports through five events. Lives
// on the window thread, which it never makes wait: ending left-over clients
// runs on a worker, and at its end the client is told "quit" and given its
// time to leave on the program's reaper thread.
class SipController : public QObject {
    Q_OBJECT

    LinphoneEvaluator eval_; // first: the properties below refer into it

public:
    explicit SipController(QObject* owner = nullptr, const SipControllerTimings& timings = {});
    ~SipController() override;

    // Events; each may be empty.
    std::function<void()> onInitialized;
    std::function<void()> OnIncomingCall;
    std::function<void(const std::string&)>
        onIncomingCallAccepted; // the announcing line: incomingCallerFrom reads it
    std::function<void(const std::string&)> OnError;
    std::function<void(const std::string&)> OnSIPEvent;
    TextSink LogEvent; // every line starts "LINPHONE: "
    // Called inside the incoming-call question's event loop, with the box shown.
    std::function<void(QMessageBox*)> OnQuestionShown;
    // Another program holds the SIP port, so the client was not started: its
    // description (program and user). Raised when the holder changes.
    std::function<void(const std::string& owner)> OnPortConflict;
    // The call button while calls are unavailable: says why (a message box by default).
    std::function<void(const std::string& text)> showUnavailable;

    // Properties.
    std::string& panelIp;        // door phone's IP address for a direct call (at most 255 characters used)
    std::string& panelSipNumber; // door phone's SIP number for a call through the server
    std::string& CallPrefix;     // put before the SIP number
    int& TimeBeforeCall;         // seconds an incoming call rings before 10 more seconds and a refusal
    std::string ClientHome;      // the client's private home; empty = this program's HOME
    std::string clientProgram = "linphonec"; // found on PATH; its file name is what leftovers are found by
    int sipPort = 5060;                      // the UDP port the client listens on
    // Who holds a UDP port (tests replace it).
    std::function<std::vector<PortHolder>(int port)> portHolders = [](int port) {
        return udpPortHolders(port);
    };
    // Set in the client's environment to this process's id: a client whose
    // console still runs is never taken for a leftover.
    static constexpr const char* ConsoleVariable = "VELNORA_CONSOLE_PID";

    QTimer* initializationTimer = nullptr;
    QTimer* RingTimer = nullptr;

    // The running client, else null.
    const SipClientThread* client() const { return client_.get(); }
    bool outgoingCall() const { return eval_.outgoingCall; }
    bool incomingCall() const { return eval_.incomingCall; }
    bool registered() const { return eval_.registered; }
    const std::string& connectedCallId() const { return eval_.connectedCallId; }
    const std::string& ringingCallId() const { return eval_.ringingCallId; }
    const LinphoneEvaluator& evaluator() const { return eval_; }
    // The incoming-call question while it is open, else null.
    QMessageBox* incomingCallQuestion() const { return question_.data(); }

    // Arms the client's start (the constructor already has).
    void start();
    // initializationTimer's handler: ends left-over clients on a worker, then starts the client.
    void initializeClient();
    // Sends one command line to the client; false when it could not be
    // written (the client is not started, or is down).
    bool PSendCommandToLinphone(const std::string& command);
    // The call button: dials the current target, or ends the call in progress.
    void CallButtonClick();
    // The ring time ran out: the question counts as No and a tone sounds.
    void OnRingTimer();
    // Clients of this user, named like clientProgram, whose HOME or current
    // folder is our client home: left over from this program. Others' clients
    // (other users, other instances, the user's own) are never ended, nor a
    // client that another console started and still runs.
    std::vector<pid_t> ownClients() const;
    // Why calls are unavailable now (the client ended, is missing, or its port
    // is taken); empty while the client runs or before its first start.
    const std::string& unavailable() const { return unavailable_; }
    // The wait before the next start of the client, while it is down.
    int restartWaitMs() const { return backoffMs_; }
    // Starts of the client tried so far.
    unsigned StartCount() const { return generation_; }
    QTimer* restartTimer = nullptr;
    void log(const std::string& text);

private:
    // Evaluates one piece of the client's output; false when a command it
    // caused could not be written (the piece is then handed over again).
    bool evaluateOutput(const std::string& piece);
    // Carries out the actions in order; stops at a command that cannot be written.
    bool apply(const SipActions& actions);
    bool writeCommand(const std::string& command);
    void askIncomingCall();
    std::string clientName() const;
    std::string clientHome() const;
    void prepared(const std::vector<std::string>& lines, const std::vector<PortHolder>& holders);
    void startClient();
    void clientEnded(unsigned generation, const SipClientOutcome& outcome);
    void clientDown(const std::string& reason, bool ranLong);
    void resetCallState();

    SipControllerTimings timings_;
    std::unique_ptr<SipClientThread> client_;
    std::unique_ptr<platform::Worker> preparation_; // ends left-over clients and looks at the port
    bool preparing_ = false;
    QTimer* pollTimer_ = nullptr;
    QPointer<QMessageBox> question_;
    bool closedByRingTimer_ = false;
    std::vector<std::string> earlyLog_;
    unsigned generation_ = 0;   // of the running client; a late end of an earlier one is ignored
    std::string unavailable_;   // why calls are unavailable
    std::string endReason_;     // the reason to give when the running client ends (else "ended")
    std::string loggedDown_;    // the last reason and wait that were logged
    std::string conflictOwner_; // the holder of the port last reported
    std::string lastRegister_;  // the registration, given again to a client started again
    int backoffMs_ = 0;
    std::chrono::steady_clock::time_point startedAt_{};
};
