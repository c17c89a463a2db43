#include "sip/SipClientThread.h"

#include "platform/ThreadPriority.h"
#include "sip/ConsoleApp.h"

#include <stop_token>

SipClientThread::SipClientThread() = default;

SipClientThread::~SipClientThread() {
    worker_.stopAndJoin();
}

void SipClientThread::log(const std::string& text) {
    if (!logEvent || silenced()) return;
    const std::string line = std::string(siplog::Thread) + text;
    if (receiver && std::this_thread::get_id() != ownerThread_) {
        receiver.post([sink = logEvent, line, silenced = silenced_] {
            if (!silenced->load()) sink(line);
        });
    } else {
        logEvent(line);
    }
}

void SipClientThread::silence() {
    silenced_->store(true);
}

void SipClientThread::prepare() {
    ownerThread_ = std::this_thread::get_id();
    input_ = std::make_unique<Pipe>();
    output_ = std::make_unique<Pipe>();
    if (!input_->isOpen() || !output_->isOpen()) {
        input_.reset();
        output_.reset();
        log(std::string(siplog::PipeFailed));
        return;
    }
    // The window thread must never wait on a full pipe.
    input_->setWriteNonBlocking(true);
    writeLine("");
    outputText_.clear();
}

void SipClientThread::start() {
    prepare();
    worker_.start([this](std::stop_token stop) { run(stop); });
}

void SipClientThread::run(std::stop_token stop) {
    lastPosition_ = 0;
    SipClientOutcome outcome;
    try {
        ConsoleApp app;
        // A stop ends the run at the next slice (the client is killed then)
        // and hands nothing more over.
        std::stop_callback onStop(stop, [this, &app] {
            silenced_->store(true);
            app.terminate();
        });
        app.setMaxExecTime(ConsoleApp::NoLimit);
        app.setTimeSlice(timings.outputStepMs);
        struct Events : ConsoleAppEvents {
            SipClientThread& thread;
            ConsoleApp& app;
            SipClientOutcome& outcome;
            Events(SipClientThread& t, ConsoleApp& a, SipClientOutcome& o) : thread(t), app(a), outcome(o) {}
            void started(ConsoleAppBase&) override {
                outcome.started = true;
                if (thread.quietFailedStart) thread.log(std::string(siplog::Starting));
                thread.clientPid_ = app.processInfo().processId;
                // Idle only from now on: a child started from an idle thread would inherit
                // its nice value, and the client carries the call's audio.
                platform::setCurrentThreadIdle();
            }
            void working(ConsoleAppBase&) override { thread.outputStep(); }
        } events(*this, app, outcome);
        app.setEvents(&events);
        app.stdIn = input_ ? input_->readHandle() : -1;
        // Standard error goes into the same pipe: Debian's client reports a taken port only there.
        app.stdOut = output_ ? output_->writeHandle() : -1;
        app.stdErr = app.stdOut;
        app.visible = false;
        app.environment = environment;
        if (!quietFailedStart) log(std::string(siplog::Starting));
        const bool ran = !stop.stop_requested() && app.execute(clientProgram, "");
        const bool quiet = quietFailedStart && !outcome.started;
        if (!ran && !quiet) log(std::string(siplog::RunFailed));
        clientPid_ = 0;
        outcome.errorCode = app.errorCode();
        outcome.errorMessage = app.errorMessage();
        outcome.exitCode = app.exitCode();
        if (!quiet) log(std::string(siplog::ProcessEnded));
    } catch (...) {
        // The thread's outer edge: nothing leaves it.
        clientPid_ = 0;
        log(std::string(siplog::ThreadFailed));
    }
    ended_ = true;
    if (!onEnded || silenced()) return;
    if (receiver) {
        receiver.post([ended = onEnded, outcome, silenced = silenced_] {
            if (!silenced->load()) ended(outcome);
        });
    } else {
        onEnded(outcome);
    }
}

void SipClientThread::outputStep() {
    flushInput();
    if (output_ && !output_->copyToString(outputText_)) log(std::string(siplog::OutputFailed));
    if (outputText_.empty() || silenced()) return;
    const std::string piece = outputText_;
    log(outputMasker_.mask(piece));
    bool taken = true;
    if (onOutput) {
        if (receiver) {
            auto result = std::make_shared<std::atomic<bool>>(true);
            const bool ran = receiver.postAndWait(
                [sink = onOutput, piece, result] { result->store(sink(piece)); }, *silenced_);
            if (!ran) return; // silenced meanwhile: nothing more is handed over
            taken = result->load();
        } else {
            taken = onOutput(piece);
        }
    }
    if (!taken) {
        // Handed over again, with what comes next, at the next step.
        log(std::string(siplog::OutputFailed));
        return;
    }
    // What was handed over is not kept: only the count is.
    lastPosition_ += piece.size();
    outputText_.erase(0, piece.size());
}

void SipClientThread::flushInput() {
    std::lock_guard lock(inputMutex_);
    if (pendingInput_.empty() || !input_) return;
    const auto n = input_->write(pendingInput_.data(), pendingInput_.size());
    pendingInput_.erase(0, n.value_or(0));
}

bool SipClientThread::writeLine(const std::string& text) {
    const std::string line = text + "\r\n";
    {
        std::lock_guard lock(inputMutex_);
        if (!input_) return false;
        // Keep the order: nothing jumps ahead of bytes still waiting.
        if (pendingInput_.empty()) {
            const auto n = input_->write(line.data(), line.size());
            if (!n) return false;
            pendingInput_.append(line, *n, std::string::npos);
        } else {
            pendingInput_ += line;
        }
    }
    log(std::string(siplog::Sent) + maskSecrets(line));
    return true;
}
