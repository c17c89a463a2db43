#include "sip/LinphoneControlComponent.h"

#include "common/SystemUtils.h"
#include "platform/Processes.h"

#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

std::string withoutSlash(std::string p) {
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p;
}

bool sameFolder(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    if (withoutSlash(a) == withoutSlash(b)) return true;
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec);
}

bool waitUntilGone(const std::vector<pid_t>& pids, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::any_of(pids.begin(), pids.end(), platform::processRunning)) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace

TLinphoneControl::TLinphoneControl(QObject* owner, const LinphoneControlTimings& timings)
    : QObject(owner), eval_(timings.evaluation), vratnikIP(eval_.vratnikIP), SIPaddres(eval_.SIPaddres),
      CallPrefix(eval_.CallPrefix), TimeBeforeCall(eval_.TimeBeforeCall), timings_(timings) {
    // Left-over clients are ended when the client starts: only then is its home known.
    InitializationTimer = new QTimer(this);
    InitializationTimer->setSingleShot(true);
    InitializationTimer->setInterval(timings_.initializationMs);
    connect(InitializationTimer, &QTimer::timeout, this, [this] { LinphoneInitialization(); });
    RingTimer = new QTimer(this);
    RingTimer->setSingleShot(true);
    RingTimer->setInterval(timings_.ringTimerMs);
    connect(RingTimer, &QTimer::timeout, this, [this] { OnRingTimer(); });
    pollTimer_ = new QTimer(this);
    pollTimer_->setSingleShot(true);
    connect(pollTimer_, &QTimer::timeout, this, [this] {
        try {
            apply(eval_.PollDue());
        } catch (const std::exception&) {
        }
    });
    RestartTimer = new QTimer(this);
    RestartTimer->setSingleShot(true);
    connect(RestartTimer, &QTimer::timeout, this, [this] { LinphoneInitialization(); });
    ShowUnavailable = [this](const std::string& text) {
        auto* box =
            new QMessageBox(QMessageBox::Warning, QStringLiteral("VELNORA Manager"),
                            QString::fromStdString(text), QMessageBox::Ok, qobject_cast<QWidget*>(parent()));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    };
    TimeBeforeCall = 25;
    InitializationTimer->start();
}

TLinphoneControl::~TLinphoneControl() {
    RingTimer->stop();
    pollTimer_->stop();
    InitializationTimer->stop();
    RestartTimer->stop();
    // An open question ends unanswered; the client is told to quit below.
    delete question_.data();
    if (!LinphoneThread) return;
    try {
        if (!LinphoneThread->Ended) LinphoneThread->WriteToInputPipe("quit");
    } catch (const std::exception&) {
    }
    // From here the client thread hands nothing over: it must not wait for this thread.
    LinphoneThread->RequestStop();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timings_.quitTimeoutMs);
    while (!LinphoneThread->Ended && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    try {
        killLeftovers();
    } catch (...) {
    }
}

std::string TLinphoneControl::clientName() const {
    const auto slash = ClientProgram.find_last_of('/');
    return slash == std::string::npos ? ClientProgram : ClientProgram.substr(slash + 1);
}

std::string TLinphoneControl::clientHome() const {
    if (!ClientHome.empty()) return ClientHome;
    const char* home = std::getenv("HOME");
    return home ? home : "";
}

std::vector<pid_t> TLinphoneControl::OwnClients() const {
    std::vector<pid_t> out;
    const std::string name = clientName(), home = clientHome();
    if (home.empty()) return out;
    const pid_t self = ::getpid();
    const uid_t user = ::getuid();
    for (const auto& e : platform::listProcesses()) {
        if (e.pid == self || !platform::entryMatches(e, name)) continue;
        if (platform::processRealUserId(e.pid) != user || !platform::processRunning(e.pid)) continue;
        // Another user's or another instance's client has another home.
        const auto envHome = platform::processEnvironmentValue(e.pid, "HOME");
        if (!(envHome && sameFolder(*envHome, home)) &&
            !sameFolder(platform::processCurrentFolder(e.pid), home))
            continue;
        // A console that runs with our home too (started while the single-instance
        // lock could not be made) keeps its client: it is its child while it lives.
        if (const auto console = platform::processEnvironmentValue(e.pid, ConsoleVariable)) {
            char* stop = nullptr;
            const long owner = std::strtol(console->c_str(), &stop, 10);
            if (stop != console->c_str() && *stop == 0 && owner > 0 && owner != self &&
                platform::processParentId(e.pid) == static_cast<pid_t>(owner) &&
                platform::processRunning(static_cast<pid_t>(owner)))
                continue;
        }
        out.push_back(e.pid);
    }
    return out;
}

void TLinphoneControl::killLeftovers() {
    const std::vector<pid_t> pids = OwnClients();
    if (pids.empty()) return;
    Log("linphonec.exe found. try to kill it. ");
    for (const pid_t pid : pids)
        if (platform::terminateProcess(pid)) Log("killed " + clientName() + ", pid " + std::to_string(pid));
    if (waitUntilGone(pids, 1000)) Log("linphonec.exe succesfuly killed.");
}

void TLinphoneControl::Start() {
    InitializationTimer->start();
}

void TLinphoneControl::Log(const std::string& text) {
    // Lines made during creation, before the owner could set a sink, come with the next line.
    if (!LogEvent) {
        if (earlyLog_.size() < 16) earlyLog_.push_back("LINPHONE: " + text);
        return;
    }
    for (auto& line : std::exchange(earlyLog_, {}))
        LogEvent(line);
    LogEvent("LINPHONE: " + text);
}

void TLinphoneControl::LinphoneInitialization() {
    InitializationTimer->stop();
    RestartTimer->stop();
    if (LinphoneThread && !LinphoneThread->Ended) return; // it runs
    try {
        killLeftovers();
    } catch (...) {
    }
    // Another program on the port: a second listener would take the door
    // phones' calls from it, or be deaf itself. Not started; tried again later.
    std::vector<PortHolder> holders;
    try {
        holders = PortHolders(SipPort);
    } catch (...) {
    }
    if (!holders.empty()) {
        const std::string owner = DescribePortHolder(holders.front());
        clientDown("UDP port " + std::to_string(SipPort) + " is held by " + owner, false);
        if (owner != conflictOwner_) {
            conflictOwner_ = owner;
            Log("the SIP client is not started: UDP port " + std::to_string(SipPort) + " is held by " +
                owner +
                (holders.front().pid ? ", pid " + std::to_string(holders.front().pid) : std::string()));
            if (OnPortConflict) OnPortConflict(owner);
        }
        return;
    }
    conflictOwner_.clear();
    if (!ClientHome.empty()) {
        std::string why;
        if (!PrepareClientHome(ClientHome, &why)) {
            // Without its folders the client never opens its SIP stack.
            Log(why);
            clientDown("the SIP client cannot use its folder: " + why, false);
            return;
        }
        RemoveStaleClientSettings(ClientHome);
    }
    startClient();
}

void TLinphoneControl::startClient() {
    try {
        // A start tried again is logged once the client runs (by its thread).
        const bool retry = !unavailable_.empty();
        if (!retry) Log("Start linphone thread. ");
        auto thread = std::make_shared<TLinphoneThread>();
        thread->ClientProgram = ClientProgram;
        thread->QuietFailedStart = retry;
        std::vector<std::string> variables;
        if (!ClientHome.empty()) variables = ClientHomeVariables(ClientHome);
        variables.push_back(std::string(ConsoleVariable) + "=" + std::to_string(::getpid()));
        thread->Environment = environmentWith(variables);
        // The sinks run on the window thread only: posted through Receiver,
        // which drops them once this controller is gone.
        thread->Receiver = this;
        thread->LogEvent = [this](const std::string& s) { Log(s); };
        thread->OnResponseEvent = [this](const std::string& s) { LinhponeResponseEvalution(s); };
        const unsigned generation = ++generation_;
        thread->OnEnded = [this, generation](const LinphoneRunOutcome& o) { clientEnded(generation, o); };
        thread->timings = timings_.thread;
        // A new client knows nothing of the calls and the registration of the one before.
        resetCallState();
        LinphoneThread = thread;
        unavailable_.clear();
        endReason_.clear();
        startedAt_ = std::chrono::steady_clock::now();
        TLinphoneThread::Start(thread);
        if (!lastRegister_.empty()) {
            Log("the registration is given to the client again");
            apply(eval_.Command(lastRegister_));
        }
    } catch (...) {
        Log("error 69245: TForm1.StartLinphoneThread ");
    }
}

void TLinphoneControl::resetCallState() {
    if (question_) {
        // The call it asks about went with the client.
        question_->done(QMessageBox::No);
    }
    RingTimer->stop();
    pollTimer_->stop();
    if (eval_.QuestionPending()) return; // the question's answer still ends that call
    TLinphoneEvaluator fresh(timings_.evaluation);
    fresh.vratnikIP = eval_.vratnikIP;
    fresh.SIPaddres = eval_.SIPaddres;
    fresh.CallPrefix = eval_.CallPrefix;
    fresh.TimeBeforeCall = eval_.TimeBeforeCall;
    eval_ = std::move(fresh); // the properties refer into eval_, which stays where it is
}

void TLinphoneControl::clientEnded(unsigned generation, const LinphoneRunOutcome& outcome) {
    if (generation != generation_) return;
    std::string reason = endReason_;
    if (reason.empty()) {
        if (outcome.started)
            reason = "the SIP client ended (" +
                     (outcome.exitCode > 128 ? "signal " + std::to_string(outcome.exitCode - 128)
                                             : "exit code " + std::to_string(outcome.exitCode)) +
                     ")";
        else if (outcome.errorCode == ENOENT)
            reason = "the SIP client " + clientName() + " was not found (not installed, or not on PATH)";
        else
            reason = "the SIP client " + clientName() + " cannot start: " + outcome.errorMessage;
    }
    const bool ranLong = outcome.started && std::chrono::steady_clock::now() - startedAt_ >=
                                                std::chrono::milliseconds(timings_.restartResetMs);
    resetCallState();
    if (ranLong) loggedDown_.clear(); // it ran fine for long: its end is news
    clientDown(reason, ranLong);
}

void TLinphoneControl::clientDown(const std::string& reason, bool ranLong) {
    unavailable_ = reason;
    if (ranLong || backoffMs_ <= 0)
        backoffMs_ = timings_.restartFirstMs;
    else
        backoffMs_ = std::min(backoffMs_ * 2, timings_.restartMaxMs);
    // Logged when the reason or the wait changes, so that a client missing for
    // days leaves a few lines, not one every half minute.
    std::string wait = std::to_string(backoffMs_ / 1000);
    if (const int rest = backoffMs_ % 1000) {
        std::string digits = std::to_string(1000 + rest).substr(1);
        while (digits.back() == '0')
            digits.pop_back();
        wait += "." + digits;
    }
    const std::string line =
        "calls are unavailable: " + reason + "; the SIP client is started again in " + wait + " s";
    if (line != loggedDown_) {
        loggedDown_ = line;
        Log(line);
    }
    RestartTimer->start(backoffMs_);
}

void TLinphoneControl::writeCommand(const std::string& command) {
    if (!LinphoneThread) throw EInOutError("the SIP client is not started");
    LinphoneThread->WriteToInputPipe(command);
}

void TLinphoneControl::PSendCommandToLinphone(const std::string& command) {
    const std::string word = command.substr(0, command.find(' '));
    if (word == "register")
        lastRegister_ = command;
    else if (word == "unregister")
        lastRegister_.clear();
    if (!unavailable_.empty()) throw EInOutError("the SIP client is not running: " + unavailable_);
    apply(eval_.Command(command));
}

void TLinphoneControl::CallButtonClick() {
    if (!unavailable_.empty()) {
        // Nothing would reach a door phone: the user is told why instead.
        Log("call button: calls are unavailable: " + unavailable_);
        if (ShowUnavailable)
            ShowUnavailable("Calls are unavailable: " + unavailable_ +
                            ".\nThe SIP client is started again automatically.");
        return;
    }
    const bool out = eval_.OutCallInProcess, in = eval_.InCallInProcess;
    try {
        apply(eval_.CallButton());
    } catch (...) {
        // Nothing was sent: the call state stays as it was.
        eval_.OutCallInProcess = out;
        eval_.InCallInProcess = in;
        Log("error 2714: .CallButtonClick ");
    }
}

void TLinphoneControl::AnwerCallButtonClick() {
    try {
        apply(eval_.AnswerButton());
    } catch (const std::exception&) {
    }
}

void TLinphoneControl::LinhponeResponseEvalution(const std::string& S) {
    // Debian's client without a database it can write (a read-only or full
    // home) runs on but never opens its SIP stack: deaf to every call.
    if (S.find("Unable to open linphone database") != std::string::npos && LinphoneThread &&
        !LinphoneThread->Ended && LinphoneThread->ClientPid > 0) {
        endReason_ = "the SIP client cannot open its database in " + clientHome();
        platform::terminateProcess(LinphoneThread->ClientPid);
    }
    apply(eval_.Evaluate(S));
}

void TLinphoneControl::OnRingTimer() {
    if (question_) {
        closedByRingTimer_ = true;
        question_->done(QMessageBox::No);
    }
    PlayTone(timings_.toneHz, timings_.toneMs);
    RingTimer->stop();
}

void TLinphoneControl::askIncomingCall() {
    QPointer<TLinphoneControl> self(this);
    auto* owner = qobject_cast<QWidget*>(parent());
    auto* box =
        new QMessageBox(QMessageBox::Information, QStringLiteral("VELNORA Manager"),
                        QStringLiteral("Receive incoming Call ?"), QMessageBox::Yes | QMessageBox::No, owner);
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    question_ = box;
    closedByRingTimer_ = false;
    if (OnQuestionShown)
        QTimer::singleShot(0, box, [this, box] {
            if (OnQuestionShown) OnQuestionShown(box);
        });
    const int answer = box->exec();
    if (!self) return; // the controller went away while asking
    const bool byTimer = closedByRingTimer_;
    question_ = nullptr;
    if (box) box->deleteLater();
    apply(eval_.AnswerIncomingCall(answer == QMessageBox::Yes, byTimer));
}

void TLinphoneControl::apply(const SipActions& actions) {
    using K = SipAction::Kind;
    for (const auto& a : actions) {
        switch (a.kind) {
        case K::Send:
            writeCommand(a.text);
            break;
        case K::Log:
            Log(a.text);
            break;
        case K::RaiseInitializationSuccesful:
            if (OnInitializationSuccesful) OnInitializationSuccesful();
            break;
        case K::RaiseError:
            if (OnError) OnError(a.text);
            // The client runs without its port, deaf to every call: it is
            // ended and started again once the port is free.
            if (LinphoneThread && !LinphoneThread->Ended && LinphoneThread->ClientPid > 0) {
                endReason_ = "UDP port " + std::to_string(SipPort) + " is taken by another program";
                platform::terminateProcess(LinphoneThread->ClientPid);
            }
            break;
        case K::RaiseIncomingCall:
            if (OnIncomingCall) OnIncomingCall();
            break;
        case K::RaiseIncomingCallAcepted:
            if (OnIncomingCallAcepted) OnIncomingCallAcepted(a.text);
            break;
        case K::RaiseSIPEvent:
            if (OnSIPEvent) OnSIPEvent(a.text);
            break;
        case K::PlayRing:
            PlayWav("ring.wav", true);
            break;
        case K::StopSound:
            StopWav();
            break;
        case K::StartRingTimer:
            RingTimer->setInterval(a.ms);
            RingTimer->start();
            break;
        case K::StopRingTimer:
            RingTimer->stop();
            break;
        case K::AskIncomingCall:
            askIncomingCall();
            return; // always the last action
        case K::SchedulePoll:
            pollTimer_->start(a.ms);
            break;
        case K::CancelPoll:
            pollTimer_->stop();
            break;
        }
    }
}
