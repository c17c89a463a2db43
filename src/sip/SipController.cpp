#include "sip/SipController.h"

#include "common/SystemUtils.h"
#include "platform/Processes.h"
#include "sip/ConsoleApp.h"

#include <QMetaMethod>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>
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

// Which clients are ours: the program's file name and the home it runs in.
struct ClientIdentity {
    std::string name;
    std::string home;
};

std::vector<pid_t> ownClientsOf(const ClientIdentity& who) {
    std::vector<pid_t> out;
    if (who.home.empty()) return out;
    const pid_t self = ::getpid();
    const uid_t user = ::getuid();
    for (const auto& e : platform::listProcesses()) {
        if (e.pid == self || !platform::entryMatches(e, who.name)) continue;
        if (platform::processRealUserId(e.pid) != user || !platform::processRunning(e.pid)) continue;
        // Another user's or another instance's client has another home.
        const auto envHome = platform::processEnvironmentValue(e.pid, "HOME");
        if (!(envHome && sameFolder(*envHome, who.home)) &&
            !sameFolder(platform::processCurrentFolder(e.pid), who.home))
            continue;
        // A console that runs with our home too (started while the single-instance
        // lock could not be made) keeps its client: it is its child while it lives.
        if (const auto console =
                platform::processEnvironmentValue(e.pid, SipController::consolePidVariable)) {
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

// Waits up to ms for the processes to go; false when one is still there (or a stop came).
bool waitUntilGone(const std::vector<pid_t>& pids, int ms, std::stop_token stop) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::any_of(pids.begin(), pids.end(), platform::processRunning)) {
        if (std::chrono::steady_clock::now() >= until) return false;
        if (!platform::sleepFor(stop, 10)) return false;
    }
    return true;
}

// Ends our left-over clients and waits up to a second for them to go. Runs on
// a worker (or the reaper thread): the wait must never hold the window thread.
void killLeftovers(const ClientIdentity& who, const std::function<void(const std::string&)>& log,
                   std::stop_token stop) {
    const std::vector<pid_t> pids = ownClientsOf(who);
    if (pids.empty()) return;
    log(std::string(siplog::LeftoverFound));
    for (const pid_t pid : pids)
        if (platform::terminateProcess(pid)) log(siplog::killed(who.name, pid));
    if (waitUntilGone(pids, 1000, stop)) log(std::string(siplog::LeftoverGone));
}

// The end of the controller's client, done on the reaper thread: the client
// was told "quit"; it has the quit time to leave by itself, then what is left
// of our clients is ended, and the client's worker is joined.
struct ClientShutdown {
    std::unique_ptr<platform::Worker> preparation;
    std::unique_ptr<SipClientThread> client;
    ClientIdentity who;
    int quitTimeoutMs = 0;
    std::function<void(const std::string&)> log;

    ~ClientShutdown() {
        preparation.reset();
        if (!client) return;
        client->waitEnded(std::chrono::milliseconds(quitTimeoutMs));
        killLeftovers(who, log, {});
        client->stopAndJoin();
    }
};

} // namespace

SipController::SipController(QObject* owner, const SipControllerTimings& timings)
    : QObject(owner), eval_(timings.evaluation), timings_(timings) {
    // Left-over clients are ended when the client starts: only then is its home known.
    initializationTimer_ = new QTimer(this);
    initializationTimer_->setSingleShot(true);
    initializationTimer_->setInterval(timings_.initializationMs);
    connect(initializationTimer_, &QTimer::timeout, this, &SipController::initializeClient);
    ringTimer_ = new QTimer(this);
    ringTimer_->setSingleShot(true);
    ringTimer_->setInterval(timings_.ringTimerMs);
    connect(ringTimer_, &QTimer::timeout, this, &SipController::ringTimeOver);
    pollTimer_ = new QTimer(this);
    pollTimer_->setSingleShot(true);
    connect(pollTimer_, &QTimer::timeout, this, [this] { apply(eval_.pollDue()); });
    restartTimer_ = new QTimer(this);
    restartTimer_->setSingleShot(true);
    connect(restartTimer_, &QTimer::timeout, this, &SipController::initializeClient);
    eval_.timeBeforeCall = 25;
    initializationTimer_->start();
}

SipController::~SipController() {
    ringTimer_->stop();
    pollTimer_->stop();
    initializationTimer_->stop();
    restartTimer_->stop();
    // An open question ends unanswered; the client is told to quit below.
    delete question_.data();
    auto shutdown = std::make_unique<ClientShutdown>();
    shutdown->preparation = std::move(preparation_);
    if (client_) {
        if (!client_->ended()) client_->writeLine(std::string(sipcmd::Quit));
        // From here the client thread hands nothing over: it must not wait for this thread.
        client_->silence();
        shutdown->client = std::move(client_);
        shutdown->who = {clientName(), effectiveClientHome()};
        shutdown->quitTimeoutMs = timings_.quitTimeoutMs;
        shutdown->log = [sink = shutdownLog](const std::string& text) {
            if (sink) sink(std::string(siplog::Controller) + text);
        };
    }
    platform::retire(std::move(shutdown));
}

std::string SipController::clientName() const {
    const auto slash = clientProgram.find_last_of('/');
    return slash == std::string::npos ? clientProgram : clientProgram.substr(slash + 1);
}

std::string SipController::effectiveClientHome() const {
    if (!clientHome_.empty()) return clientHome_;
    const char* home = std::getenv("HOME");
    return home ? home : "";
}

std::vector<pid_t> SipController::ownClients() const {
    return ownClientsOf({clientName(), effectiveClientHome()});
}

void SipController::start() {
    initializationTimer_->start();
}

void SipController::log(const std::string& text) {
    // Lines made during creation, before the owner could connect, come with the next line.
    if (!isSignalConnected(QMetaMethod::fromSignal(&SipController::logLine))) {
        if (earlyLog_.size() < 16) earlyLog_.push_back(std::string(siplog::Controller) + text);
        return;
    }
    for (auto& line : std::exchange(earlyLog_, {}))
        emit logLine(line);
    emit logLine(std::string(siplog::Controller) + text);
}

void SipController::initializeClient() {
    initializationTimer_->stop();
    restartTimer_->stop();
    if (client_ && !client_->ended()) return; // it runs
    if (preparing_) return;
    preparing_ = true;
    // Ending a left-over client waits for it to go, and the port's holders are
    // read from the kernel's tables: both on a worker, the rest back here.
    platform::retire(std::move(preparation_));
    preparation_ = std::make_unique<platform::Worker>();
    const ClientIdentity who{clientName(), effectiveClientHome()};
    platform::Receiver back(this);
    preparation_->start([this, who, back, holdersOf = portHolders, port = sipPort](std::stop_token stop) {
        std::vector<std::string> lines;
        std::vector<PortHolder> holders;
        try {
            killLeftovers(
                who, [&lines](const std::string& line) { lines.push_back(line); }, stop);
            if (holdersOf) holders = holdersOf(port);
        } catch (...) {
            // The worker's outer edge: nothing leaves it, and the start goes on with what was found.
            lines.push_back(std::string(siplog::PreparationFailed));
        }
        if (stop.stop_requested()) return;
        back.post([this, lines, holders] { prepared(lines, holders); });
    });
}

void SipController::prepared(const std::vector<std::string>& lines, const std::vector<PortHolder>& holders) {
    preparing_ = false;
    for (const auto& line : lines)
        log(line);
    if (client_ && !client_->ended()) return;
    // Another program on the port: a second listener would take the door
    // phones' calls from it, or be deaf itself. Not started; tried again later.
    if (!holders.empty()) {
        const std::string owner = describePortHolder(holders.front());
        const PortHolder& holder = holders.front();
        clientDown(holder.program.empty() ? sipreason::portHeldByUser(sipPort, holder.user)
                                          : sipreason::portHeld(sipPort, owner),
                   false);
        if (owner != conflictOwner_) {
            conflictOwner_ = owner;
            log(siplog::notStartedPortHeld(sipPort, owner, holders.front().pid));
            emit portConflict(owner);
        }
        return;
    }
    conflictOwner_.clear();
    if (!clientHome_.empty()) {
        if (const auto why = prepareClientHome(clientHome_)) {
            // Without its folders the client never opens its SIP stack.
            log(*why);
            clientDown(sipreason::folderUnusable(*why), false);
            return;
        }
        removeStaleClientSettings(clientHome_);
    }
    startClient();
}

void SipController::startClient() {
    // A start tried again is logged once the client runs (by its thread).
    const bool retry = !unavailable_.empty();
    if (!retry) log(std::string(siplog::StartThread));
    // The client before has ended: its worker is joined off this thread.
    platform::retire(std::move(client_));
    auto client = std::make_unique<SipClientThread>();
    client->clientProgram = clientProgram;
    client->quietFailedStart = retry;
    std::vector<std::string> variables;
    if (!clientHome_.empty()) variables = clientHomeVariables(clientHome_);
    variables.push_back(std::string(consolePidVariable) + "=" + std::to_string(::getpid()));
    client->environment = environmentWith(variables);
    // The sinks run on the window thread only: posted through the receiver,
    // which drops them once this controller is gone.
    client->receiver = this;
    client->logEvent = [this](const std::string& s) { log(s); };
    client->onOutput = [this](const std::string& s) { return evaluateOutput(s); };
    const unsigned generation = ++generation_;
    client->onEnded = [this, generation](const SipClientOutcome& o) { clientEnded(generation, o); };
    client->timings = timings_.thread;
    // A new client knows nothing of the calls and the registration of the one before.
    resetCallState();
    client_ = std::move(client);
    unavailable_.clear();
    endReason_.clear();
    startedAt_ = std::chrono::steady_clock::now();
    try {
        client_->start();
    } catch (const std::system_error&) {
        // The system gave no thread: tried again like a client that could not start.
        client_.reset();
        log(std::string(siplog::StartThreadFailed));
        clientDown(std::string(sipreason::ThreadCannotStart), false);
        return;
    }
    if (!lastRegister_.empty()) {
        log(std::string(siplog::RegistrationGivenAgain));
        apply(eval_.command(lastRegister_));
    }
}

void SipController::resetCallState() {
    if (question_) {
        // The call it asks about went with the client.
        question_->done(QMessageBox::No);
    }
    ringTimer_->stop();
    pollTimer_->stop();
    if (eval_.questionPending()) return; // the question's answer still ends that call
    LinphoneEvaluator fresh(timings_.evaluation);
    fresh.panelIp = eval_.panelIp;
    fresh.panelSipNumber = eval_.panelSipNumber;
    fresh.callPrefix = eval_.callPrefix;
    fresh.timeBeforeCall = eval_.timeBeforeCall;
    eval_ = std::move(fresh);
}

void SipController::clientEnded(unsigned generation, const SipClientOutcome& outcome) {
    if (generation != generation_) return;
    std::string reason = endReason_;
    if (reason.empty()) {
        if (outcome.started)
            reason = sipreason::clientEnded(outcome.exitCode);
        else if (outcome.errorCode == ENOENT)
            reason = sipreason::clientNotFound(clientName());
        else
            reason = sipreason::clientCannotStart(clientName(), outcome.errorMessage);
    }
    const bool ranLong = outcome.started && std::chrono::steady_clock::now() - startedAt_ >=
                                                std::chrono::milliseconds(timings_.restartResetMs);
    resetCallState();
    if (ranLong) loggedDown_.clear(); // it ran fine for long: its end is news
    clientDown(reason, ranLong);
}

void SipController::reportAvailability(const std::string& reason) {
    if (reason == reportedUnavailable_) return;
    reportedUnavailable_ = reason;
    emit availabilityChanged(reason);
}

void SipController::clientDown(const std::string& reason, bool ranLong) {
    unavailable_ = reason;
    reportAvailability(reason);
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
    const std::string line = siplog::callsUnavailable(reason, wait);
    if (line != loggedDown_) {
        loggedDown_ = line;
        log(line);
    }
    restartTimer_->start(backoffMs_);
}

bool SipController::writeCommand(const std::string& command) {
    return client_ && client_->writeLine(command);
}

bool SipController::sendCommand(const std::string& command) {
    const std::string word = command.substr(0, command.find(' '));
    if (word == sipcmd::Register)
        lastRegister_ = command;
    else if (word == sipcmd::Unregister)
        lastRegister_.clear();
    if (!unavailable_.empty()) return false; // given again to the next client when it is a registration
    return apply(eval_.command(command));
}

void SipController::callButtonClick() {
    if (!unavailable_.empty()) {
        // Nothing would reach a door phone: the user is told why instead.
        log(siplog::callButtonUnavailable(unavailable_));
        emit callsUnavailable(sipreason::userMessage(unavailable_));
        return;
    }
    const bool out = eval_.outgoingCall, in = eval_.incomingCall;
    if (!apply(eval_.callButton())) {
        // Nothing was sent: the call state stays as it was.
        eval_.outgoingCall = out;
        eval_.incomingCall = in;
        log(std::string(siplog::CallButtonFailed));
    }
}

bool SipController::evaluateOutput(const std::string& piece) {
    // Debian's client without a database it can write (a read-only or full
    // home) runs on but never opens its SIP stack: deaf to every call.
    if (piece.find(sipfrag::NoDatabase) != std::string::npos && client_ && !client_->ended() &&
        client_->clientPid() > 0) {
        endReason_ = sipreason::noDatabase(effectiveClientHome());
        platform::terminateProcess(client_->clientPid());
    }
    return apply(eval_.evaluate(piece));
}

void SipController::ringTimeOver() {
    if (question_) {
        closedByRingTimer_ = true;
        question_->done(QMessageBox::No);
    }
    playTone(timings_.toneHz, timings_.toneMs);
    ringTimer_->stop();
}

void SipController::endRingingQuestion() {
    if (ringTimer_->isActive()) ringTimeOver();
}

void SipController::askIncomingCall() {
    QPointer<SipController> self(this);
    auto* owner = qobject_cast<QWidget*>(parent());
    auto* box =
        new QMessageBox(QMessageBox::Information, QStringLiteral("VELNORA Manager"),
                        QStringLiteral("Receive incoming Call ?"), QMessageBox::Yes | QMessageBox::No, owner);
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    question_ = box;
    closedByRingTimer_ = false;
    if (isSignalConnected(QMetaMethod::fromSignal(&SipController::questionShown)))
        QTimer::singleShot(0, box, [this, box] { emit questionShown(box); });
    const int answer = box->exec();
    if (!self) return; // the controller went away while asking
    const bool byTimer = closedByRingTimer_;
    question_ = nullptr;
    if (box) box->deleteLater();
    apply(eval_.answerIncomingCall(answer == QMessageBox::Yes, byTimer));
}

bool SipController::apply(const SipActions& actions) {
    using K = SipAction::Kind;
    for (const auto& a : actions) {
        switch (a.kind) {
        case K::Send:
            if (!writeCommand(a.text)) return false;
            break;
        case K::Log:
            log(a.text);
            break;
        case K::RaiseInitializationSuccessful:
            reportAvailability({});
            emit initialized();
            break;
        case K::RaiseError:
            emit error(a.text);
            // The client runs without its port, deaf to every call: it is
            // ended and started again once the port is free.
            if (client_ && !client_->ended() && client_->clientPid() > 0) {
                endReason_ = sipreason::portTaken(sipPort);
                platform::terminateProcess(client_->clientPid());
            }
            break;
        case K::RaiseIncomingCall:
            emit incomingCall();
            break;
        case K::RaiseIncomingCallAccepted:
            emit incomingCallAccepted(a.text);
            break;
        case K::RaiseSipEvent:
            emit sipEvent(a.text);
            break;
        case K::PlayRing:
            playWav("ring.wav", true);
            break;
        case K::StopSound:
            stopWav();
            break;
        case K::StartRingTimer:
            ringTimer_->setInterval(a.ms);
            ringTimer_->start();
            break;
        case K::StopRingTimer:
            ringTimer_->stop();
            break;
        case K::AskIncomingCall:
            askIncomingCall();
            return true; // always the last action
        case K::SchedulePoll:
            pollTimer_->start(a.ms);
            break;
        case K::CancelPoll:
            pollTimer_->stop();
            break;
        }
    }
    return true;
}
