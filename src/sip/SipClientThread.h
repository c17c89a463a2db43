#pragma once
#include "common/SharedTypes.h"
#include "platform/Dispatch.h"
#include "platform/Worker.h"
#include "sip/LinphoneEvaluator.h"
#include "sip/Pipe.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

struct SipClientTimings {
    uint32_t outputStepMs = 200; // how often the client's output is collected
};

// How a run of the client ended.
struct SipClientOutcome {
    bool started = false;   // the client ran (else it could not be started)
    uint32_t errorCode = 0; // why it could not be started (an errno value, ENOENT: not found)
    std::string errorMessage;
    uint32_t exitCode = 0; // its exit code; 128 + the signal that ended it
};

// Runs the console SIP client on a worker of its own, hands each new piece of
// its output (standard error included) to the controller on the window
// thread, and writes the controller's command lines into its input.
//
// A stop ends the run: a client still running then is killed. The owner that
// wants the client to leave by itself writes "quit", calls silence(), waits a
// while with waitEnded() and only then stops (see the controller's shutdown).
class SipClientThread {
public:
    SipClientThread();
    // Stops and joins.
    ~SipClientThread();
    SipClientThread(const SipClientThread&) = delete;
    SipClientThread& operator=(const SipClientThread&) = delete;

    // Inputs, set before start().
    std::string clientProgram = "linphonec";             // a name found on PATH, or a path
    std::optional<std::vector<std::string>> environment; // none = this program's
    TextSink logEvent;                                   // "LINPHONE_THREAD: ..." lines
    // Each new piece of output, unchanged; false when it was not taken: it is
    // then handed over again, with what comes next, at the next step.
    std::function<bool(const std::string&)> onOutput;
    // A start tried again after failures: "starting" is logged only once the
    // client runs, and a client that cannot be started logs nothing (the
    // owner logs when the reason or the wait changes).
    bool quietFailedStart = false;
    // Once the run is over (not after silence() or a stop).
    std::function<void(const SipClientOutcome&)> onEnded;
    platform::Receiver receiver; // when set, logEvent, onOutput and onEnded run on its thread
    SipClientTimings timings;

    // Makes the pipes, writes the empty first command and starts the run on
    // the worker at idle priority.
    void start();

    // From now on nothing is handed over or logged; the client runs on.
    void silence();
    bool silenced() const { return silenced_->load(); }
    // Asks the run to end; the client is killed if it still runs. Any thread.
    void requestStop() { worker_.requestStop(); }
    // Waits up to bound for the run to end; true when it has.
    bool waitEnded(std::chrono::milliseconds bound) const { return worker_.waitFinished(bound); }
    void stopAndJoin() { worker_.stopAndJoin(); }

    // True once the client's run is over.
    bool ended() const { return ended_.load(); }
    // The client's process id while it runs, else 0.
    pid_t clientPid() const { return clientPid_.load(); }

    // One command line to the client: the text and CR LF. Never waits: what a
    // full pipe does not take now is written by the next output step. False
    // when there is no pipe or the write fails.
    bool writeLine(const std::string& text);

    // Bytes of output handed over so far.
    size_t lastPosition() const { return lastPosition_; }

private:
    void prepare();
    void run(std::stop_token stop);
    void outputStep();
    void log(const std::string& text);
    void flushInput();

    std::thread::id ownerThread_; // where start() ran: log lines made there are delivered at once
    // Set by silence() and by a stop: shared with what was posted and not yet run.
    std::shared_ptr<std::atomic<bool>> silenced_ = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> ended_{false};
    std::atomic<pid_t> clientPid_{0};
    std::unique_ptr<Pipe> input_;
    std::unique_ptr<Pipe> output_;
    std::string outputText_; // output not handed over yet
    size_t lastPosition_ = 0;
    SecretMasker outputMasker_;
    std::mutex inputMutex_; // the window thread writes, the output step flushes
    std::string pendingInput_;
    platform::Worker worker_; // last: joined before the fields above go
};
