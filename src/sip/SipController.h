#pragma once
#include "common/SharedTypes.h"
#include "platform/Worker.h"
#include "sip/ClientHome.h"
#include "sip/IncomingCaller.h" // for the receivers of incomingCallAccepted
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
// user whether to take an incoming call and reports through its signals. Lives
// on the window thread, which it never makes wait: ending left-over clients
// runs on a worker, and at its end the client is told "quit" and given its
// time to leave on the program's reaper thread.
class SipController : public QObject {
    Q_OBJECT

public:
    explicit SipController(QObject* owner = nullptr, const SipControllerTimings& timings = {});
    ~SipController() override;

    // Where a call of the call button goes: the door phone's address for a
    // direct call (at most 255 characters used), its SIP number for a call
    // through the server, with the prefix put before the number.
    void setPanelIp(const std::string& ip) { eval_.panelIp = ip; }
    void setPanelSipNumber(const std::string& number) { eval_.panelSipNumber = number; }
    void setCallPrefix(const std::string& prefix) { eval_.callPrefix = prefix; }
    // Seconds an incoming call rings before 10 more seconds and a refusal.
    void setRingTimeSeconds(int seconds) { eval_.timeBeforeCall = seconds; }
    const std::string& panelIp() const { return eval_.panelIp; }
    const std::string& panelSipNumber() const { return eval_.panelSipNumber; }
    const std::string& callPrefix() const { return eval_.callPrefix; }
    int ringTimeSeconds() const { return eval_.timeBeforeCall; }

    // The client's private home; empty = this program's HOME. Set before the client starts.
    void setClientHome(const std::string& home) { clientHome_ = home; }
    const std::string& clientHome() const { return clientHome_; }
    std::string clientProgram = "linphonec"; // found on PATH; its file name is what leftovers are found by
    int sipPort = 5060;                      // the UDP port the client listens on
    // Who holds a UDP port (tests replace it; it runs on a worker).
    std::function<std::vector<PortHolder>(int port)> portHolders = [](int port) {
        return udpPortHolders(port);
    };
    // Where the lines of the client's end go once this controller is gone: the
    // end runs on the reaper thread after the destructor, where no signal of
    // this object can carry them. Called on that thread; empty = not logged.
    TextSink shutdownLog;
    // Set in the client's environment to this process's id: a client whose
    // console still runs is never taken for a leftover.
    static constexpr const char* consolePidVariable = "VELNORA_CONSOLE_PID";

    // The running client, else null.
    const SipClientThread* client() const { return client_.get(); }
    bool outgoingCallActive() const { return eval_.outgoingCall; }
    bool incomingCallActive() const { return eval_.incomingCall; }
    bool registered() const { return eval_.registered; }
    const std::string& connectedCallId() const { return eval_.connectedCallId; }
    const std::string& ringingCallId() const { return eval_.ringingCallId; }
    const LinphoneEvaluator& evaluator() const { return eval_; }
    // The incoming-call question while it is open, else null.
    QMessageBox* incomingCallQuestion() const { return question_.data(); }
    // Runs while an incoming call rings; its end refuses the call.
    QTimer* ringTimer() const { return ringTimer_; }

    // Arms the client's start (the constructor already has).
    void start();
    // Ends left-over clients on a worker, then starts the client (the start timer's job).
    void initializeClient();
    // Sends one command line to the client; false when it could not be
    // written (the client is not started, or is down).
    bool sendCommand(const std::string& command);
    // The call button: dials the current target, or ends the call in progress.
    void callButtonClick();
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
    unsigned startCount() const { return generation_; }

public slots:
    // A call still ringing ends as its ring time would end it: the question
    // counts as No and the tone sounds. Nothing happens when none rings.
    void endRingingQuestion();

signals:
    void initialized();
    void incomingCall();
    // The announcing line of the call the user took: incomingCallerFrom reads it.
    void incomingCallAccepted(const std::string& output);
    void error(const std::string& output);
    void sipEvent(const std::string& text);
    // Every line starts "LINPHONE: ". Lines made before anything is connected
    // come with the first line after.
    void logLine(const std::string& text);
    // Emitted inside the incoming-call question's event loop, with the box shown.
    void questionShown(QMessageBox* box);
    // Another program holds the SIP port, so the client was not started: its
    // description (program and user). Emitted when the holder changes.
    void portConflict(const std::string& owner);
    // The call button while calls are unavailable: the message for the user.
    void callsUnavailable(const std::string& text);
    // Calls became unavailable (the reason), or available again (empty): when
    // the client ends or cannot start, and when a client is up and ready.
    void availabilityChanged(const std::string& reason);

private:
    void log(const std::string& text);
    // The ring time ran out: the question counts as No and a tone sounds.
    void ringTimeOver();
    // Evaluates one piece of the client's output; false when a command it
    // caused could not be written (the piece is then handed over again).
    bool evaluateOutput(const std::string& piece);
    // Carries out the actions in order; stops at a command that cannot be written.
    bool apply(const SipActions& actions);
    bool writeCommand(const std::string& command);
    void askIncomingCall();
    std::string clientName() const;
    std::string effectiveClientHome() const;
    void prepared(const std::vector<std::string>& lines, const std::vector<PortHolder>& holders);
    void startClient();
    void clientEnded(unsigned generation, const SipClientOutcome& outcome);
    void clientDown(const std::string& reason, bool ranLong);
    void resetCallState();
    void reportAvailability(const std::string& reason);

    LinphoneEvaluator eval_;
    SipControllerTimings timings_;
    std::string clientHome_;
    QTimer* initializationTimer_ = nullptr;
    QTimer* ringTimer_ = nullptr;
    QTimer* restartTimer_ = nullptr;
    QTimer* pollTimer_ = nullptr;
    std::unique_ptr<SipClientThread> client_;
    std::unique_ptr<platform::Worker> preparation_; // ends left-over clients and looks at the port
    bool preparing_ = false;
    QPointer<QMessageBox> question_;
    bool closedByRingTimer_ = false;
    std::vector<std::string> earlyLog_;
    unsigned generation_ = 0;         // of the running client; a late end of an earlier one is ignored
    std::string unavailable_;         // why calls are unavailable
    std::string reportedUnavailable_; // what availabilityChanged said last
    std::string endReason_;           // the reason to give when the running client ends (else "ended")
    std::string loggedDown_;          // the last reason and wait that were logged
    std::string conflictOwner_;       // the holder of the port last reported
    std::string lastRegister_;        // the registration, given again to a client started again
    int backoffMs_ = 0;
    std::chrono::steady_clock::time_point startedAt_{};
};
