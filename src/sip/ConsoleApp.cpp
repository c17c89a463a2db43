/*
 * Runs a console program as a child and waits for it. spawn builds the argument list, the
 * environment, the redirections and the priority before fork, so the child makes only
 * async-signal-safe calls, and it learns through a close-on-exec pipe whether execve failed.
 * execute then waits in time slices, on a pidfd or with waitid when none could be opened, and
 * raises the start, work and complete notifications around those waits. It reaps the child with
 * waitpid once it ends; a child that timed out or was told to stop is either killed and reaped or
 * handed to a single background reaper that collects it whenever it ends.
 */
#include "sip/ConsoleApp.h"

#include "platform/Worker.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/close_range.h>
#include <mutex>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// The GNU strerror_r may return a pointer to its own static text rather than to buf, so the result
// is copied into the string at once.
std::string errorText(int err) {
    char buf[256];
    return ::strerror_r(err, buf, sizeof buf); // GNU variant: returns the text
}

// Only a regular file that this process may execute counts, so a directory of the same name on
// PATH is passed over.
bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The program search of a shell: a name with a slash is taken as is, others are looked up on PATH.
std::string findProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return isExecutableFile(name) ? name : std::string();
    const char* path = std::getenv("PATH");
    // An empty PATH entry stands for the current folder, and the loop runs up to and including
    // dirs.size(): "a::b:" is searched as a, ., b and then . again.
    std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + name;
        if (isExecutableFile(candidate)) return candidate;
        start = end + 1;
    }
    return {};
}

// A child ended by a signal reports 128 plus the signal's number, as a shell does: SIGKILL (9)
// gives 137. Any other status gives 0.
uint32_t exitCodeOf(int status) {
    if (WIFEXITED(status)) return static_cast<uint32_t>(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return 128u + static_cast<uint32_t>(WTERMSIG(status));
    return 0;
}

// Without the syscall number, this fails with ENOSYS and the caller falls back to waitid.
int pidfdOpen(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

// Waits up to ms (negative: without limit) for the child to end. 1 ended, 0 still running, -1 error.
int waitForChild(const ProcessInformation& pi, int ms) {
    if (pi.processHandle >= 0) {
        pollfd p{pi.processHandle, POLLIN, 0};
        const int r = ::poll(&p, 1, ms);
        if (r > 0) return 1;
        if (r == 0 || errno == EINTR) return 0;
        return -1;
    }
    // Without a pidfd: look at the child without reaping it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
    for (;;) {
        siginfo_t info{};
        // WNOWAIT leaves the child unreaped, so execute can still collect its status with waitpid
        // afterwards.
        if (::waitid(P_PID, static_cast<id_t>(pi.processId), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
            return errno == EINTR ? 0 : -1;
        if (info.si_pid == pi.processId) return 1;
        if (ms >= 0 && std::chrono::steady_clock::now() >= until) return 0;
        // This polls every 5 ms; with a negative ms, until is already past but the ms >= 0 test
        // keeps the loop going without limit.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Reaps children that were left running after a time-out, so that none stays
// a zombie once it ends. One worker for the program; it sleeps while there is
// nothing to reap and is stopped and joined at the program's end.
class OrphanReaper {
public:
    // The reaper and its thread are created on the first add, never before, and destroyed with the
    // program's statics.
    static OrphanReaper& instance() {
        static OrphanReaper reaper;
        return reaper;
    }
    void add(pid_t pid) {
        {
            std::lock_guard l(m_);
            pids_.push_back(pid);
        }
        cv_.notify_all();
    }

private:
    OrphanReaper() {
        worker_.start([this](std::stop_token stop) { run(stop); }, platform::WorkerPriority::Background);
    }
    void run(std::stop_token stop) {
        while (!stop.stop_requested()) {
            {
                std::unique_lock l(m_);
                // The stop_token overload returns false once a stop is requested, and run then
                // returns without another pass.
                if (!cv_.wait(l, stop, [this] { return !pids_.empty(); })) return;
                std::erase_if(pids_, [](pid_t pid) {
                    int status = 0;
                    const pid_t r = ::waitpid(pid, &status, WNOHANG);
                    // A pid is dropped once it is reaped or when waitpid fails for any reason
                    // other than an interrupt, for example ECHILD when it is not our child.
                    return r == pid || (r < 0 && errno != EINTR);
                });
                if (pids_.empty()) continue;
            }
            // While some child still runs, the list is checked again every 20 ms, outside the lock
            // so that add is not held up.
            platform::sleepFor(stop, 20);
        }
    }

    std::mutex m_;
    // The _any variant is needed because only it offers the wait that takes a stop_token.
    std::condition_variable_any cv_;
    std::vector<pid_t> pids_;
    platform::Worker worker_; // last: stopped and joined before the list goes
};

} // namespace

int niceValueOf(ConsoleAppPriority p) {
    switch (p) {
    case ConsoleAppPriority::High:
        // RealTime is only the lowest nice value. Negative values usually need privilege, and the
        // child does not check the result of setpriority.
        return -10;
    case ConsoleAppPriority::Normal:
        return 0;
    case ConsoleAppPriority::Idle:
        return 19;
    case ConsoleAppPriority::RealTime:
        return -20;
    case ConsoleAppPriority::Default:
        break;
    }
    return 0;
}

std::vector<std::string> splitCommandLine(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote) {
            if (c == quote)
                quote = 0;
            else if (c == '\\' && quote == '"' && i + 1 < line.size())
                word += line[++i];
            else
                word += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
            inWord = true;
        } else if (c == '\\' && i + 1 < line.size()) {
            word += line[++i];
            inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(std::move(word));
    return words;
}

std::vector<std::string> environmentWith(const std::vector<std::string>& overrides) {
    std::vector<std::string> env;
    auto nameOf = [](const std::string& e) { return e.substr(0, e.find('=')); };
    for (char** e = environ; e && *e; ++e) {
        std::string entry(*e);
        bool replaced = false;
        for (const auto& o : overrides)
            if (nameOf(o) == nameOf(entry)) replaced = true;
        if (!replaced) env.push_back(std::move(entry));
    }
    env.insert(env.end(), overrides.begin(), overrides.end());
    return env;
}

void ConsoleAppBase::setError(int err) {
    errorCode_ = static_cast<uint32_t>(err);
    // errorCode_ keeps the raw errno value and errorMessage_ its system text.
    errorMessage_ = errorText(err);
}

bool ConsoleAppBase::spawn() {
    const auto words = splitCommandLine(commandLine_);
    const std::string program = words.empty() ? std::string() : findProgram(words.front());
    if (program.empty()) {
        setError(ENOENT);
        return false;
    }
    // Everything the child needs is prepared here: after fork only
    // async-signal-safe calls are allowed.
    std::vector<char*> argv;
    for (const auto& w : words)
        argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    if (environment_) {
        for (const auto& e : *environment_)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
    }
    // With no environment set, the child gets this process's own environ.
    char* const* childEnv = environment_ ? envp.data() : environ;

    const bool redirect = stdIn_ >= 0 || stdOut_ >= 0 || stdErr_ >= 0;
    int devNull = -1;
    // /dev/null is opened only when at least one stream is redirected and at least one is not.
    if (redirect && (stdIn_ < 0 || stdOut_ < 0 || stdErr_ < 0))
        devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const int sources[3] = {stdIn_ >= 0 ? stdIn_ : devNull, stdOut_ >= 0 ? stdOut_ : devNull,
                            stdErr_ >= 0 ? stdErr_ : devNull};
    const bool setNice = priority_ != ConsoleAppPriority::Default;
    const int nice = niceValueOf(priority_);
    const bool newSession = useNewConsole_;
    const char* dir = currentDir_.empty() ? nullptr : currentDir_.c_str();

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        setError(errno);
        if (devNull >= 0) ::close(devNull);
        return false;
    }
    // Read before fork, so the child can tell whether its parent died before PR_SET_PDEATHSIG took
    // effect.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child dies with the thread that started it, so it never outlives the program.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent already went away; since the death signal would never come, the child leaves
        // at once.
        if (::getppid() != parent) ::_exit(127);
        // A forked child inherits the thread's signal mask and an ignored SIGPIPE, and both would
        // survive execve into the new program.
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        if (newSession) ::setsid();
        if (setNice) ::setpriority(PRIO_PROCESS, 0, nice);
        int err = 0;
        if (redirect) {
            // Move the sources out of the way first, so that one may be any of 0..2.
            int moved[3];
            // The copies are close-on-exec, while the dup2 targets 0..2 are not, so only the
            // placed streams reach the program.
            for (int i = 0; i < 3; ++i)
                moved[i] = sources[i] >= 0 ? ::fcntl(sources[i], F_DUPFD_CLOEXEC, 10) : -1;
            for (int i = 0; i < 3; ++i)
                if (moved[i] >= 0 && ::dup2(moved[i], i) < 0) err = errno;
        }
        if (!err && dir && ::chdir(dir) != 0) err = errno;
        // close_range marks every descriptor from 3 upward as close-on-exec, so a successful
        // execve leaves the program only 0..2. A failed execve also falls through and reports its
        // errno.
        if (!err) {
            ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
            ::execve(program.c_str(), argv.data(), childEnv);
            err = errno;
        }
        // Any failure in the child sends its errno through the pipe and ends it with _exit, which
        // runs no handlers copied from the parent.
        [[maybe_unused]] auto n = ::write(report[1], &err, sizeof err);
        ::_exit(127);
    }
    ::close(report[1]);
    if (devNull >= 0) ::close(devNull);
    if (pid < 0) {
        setError(errno);
        ::close(report[0]);
        return false;
    }
    // The parent closed its write end first, so the read ends at EOF (0 bytes) when execve
    // succeeds, or gets the child's errno when it failed.
    int childErr = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &childErr, sizeof childErr);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    // A failed exec leaves a child that has already exited; it is reaped here so that it does not
    // stay a zombie.
    if (got == static_cast<ssize_t>(sizeof childErr)) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        setError(childErr);
        return false;
    }
    processInfo_.processId = pid;
    // This may be -1; waitForChild then falls back to waitid.
    processInfo_.processHandle = pidfdOpen(pid);
    return true;
}

bool ConsoleAppBase::execute(const std::string& commandLine, const std::string& currentDir) {
    commandLine_ = commandLine;
    currentDir_ = currentDir;
    return execute();
}

// The results of the last run are cleared. A failed spawn returns without any start or complete
// notification.
bool ConsoleAppBase::execute() {
    exitCode_ = 0;
    errorCode_ = 0;
    errorMessage_.clear();
    processInfo_ = {};
    terminated_ = false;
    if (!spawn()) return false;

    doStart();
    const auto start = std::chrono::steady_clock::now();
    timeToLive_ = maxExecTime_;
    elapsedTime_ = 0;
    int waited = 0;
    bool waitFailed = false;
    do {
        // A NoLimit slice waits without limit and raises no work notification.
        waited = waitForChild(processInfo_, timeSlice_ == NoLimit ? -1 : static_cast<int>(timeSlice_));
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count();
        // Clamped below NoLimit so that an elapsed time never reads as "no limit". With
        // maxExecTime_ 60000 and 12345 ms elapsed, timeToLive_ is 47655; with NoLimit it keeps the
        // NoLimit set above and never reaches 0.
        elapsedTime_ = ms >= NoLimit ? NoLimit - 1 : static_cast<uint32_t>(ms);
        if (maxExecTime_ != NoLimit)
            timeToLive_ = elapsedTime_ >= maxExecTime_ ? 0 : maxExecTime_ - elapsedTime_;
        if (waited < 0) {
            setError(errno);
            waitFailed = true;
        } else if (timeSlice_ != NoLimit) {
            doWork();
        }
    } while (waited == 0 && timeToLive_ > 0 && !terminated_);

    bool ok = false;
    const pid_t pid = processInfo_.processId;
    // A stop request wins even if the child ended in the same slice, and the run is then reported
    // as terminated.
    if (waited != 0 && !terminated_) {
        doComplete();
        // After a failed wait, no waitpid is tried and ok stays false, with the wait's errno kept.
        if (!waitFailed) {
            int status = 0;
            pid_t r;
            do {
                r = ::waitpid(pid, &status, 0);
            } while (r < 0 && errno == EINTR);
            if (r == pid) {
                exitCode_ = exitCodeOf(status);
                ok = true;
            } else {
                setError(errno);
            }
        }
    } else {
        if (terminated_) {
            errorCode_ = ErrorTerminated;
            errorMessage_ = "Application terminated";
        } else {
            errorCode_ = ErrorTimedOut;
            errorMessage_ = "Application timed out";
        }
        doComplete();
        // A killed child is reaped here before execute returns.
        if (killTimedOutProcess_) {
            ::kill(pid, SIGKILL);
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        } else {
            // Left running: reaped whenever it ends, so that it does not stay a zombie.
            OrphanReaper::instance().add(pid);
        }
    }
    // The pidfd is closed and the process data cleared, so the accessors show no child once
    // execute returns.
    if (processInfo_.processHandle >= 0) ::close(processInfo_.processHandle);
    processInfo_ = {};
    timeToLive_ = 0;
    return ok;
}
