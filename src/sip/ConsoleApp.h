#pragma once
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// Runs a console program as a child process and waits for it in time slices,
// raising a work notification after every wait, until it ends, times out or
// is told to stop. The child never outlives the thread that runs execute: it
// is killed when that thread (and so the program) goes away.

enum class ConsoleColor {
    Black,
    Navy,
    Green,
    Teal,
    Maroon,
    Purple,
    Olive,
    Silver,
    Gray,
    Blue,
    Lime,
    Aqua,
    Red,
    Fuchsia,
    Yellow,
    White
};
struct ConsoleColors {
    ConsoleColor foreground = ConsoleColor::White;
    ConsoleColor background = ConsoleColor::Black;
};
struct ConsoleSize {
    int width = 0;
    int height = 0;
};
struct ConsolePoint {
    int x = -1;
    int y = -1;
};

// The child's scheduling: Default leaves it as inherited, the others set a nice value.
enum class ConsoleAppPriority { Default, High, Normal, Idle, RealTime };
int niceValueOf(ConsoleAppPriority p);

struct ProcessInformation {
    pid_t processId = 0;
    int processHandle = -1; // a pidfd while the child runs, else -1
};

class ConsoleAppBase;

// What a run tells its listener, on the thread that runs execute: the child
// started, a time slice passed while it runs, the run is over.
class ConsoleAppEvents {
public:
    virtual ~ConsoleAppEvents() = default;
    virtual void started(ConsoleAppBase& sender) { (void)sender; }
    virtual void working(ConsoleAppBase& sender) { (void)sender; }
    virtual void completed(ConsoleAppBase& sender) { (void)sender; }
};

class ConsoleAppBase {
public:
    static constexpr uint32_t NoLimit = 0xFFFFFFFFu;
    static constexpr uint32_t ErrorTimedOut = 0x20000001u;
    static constexpr uint32_t ErrorTerminated = 0x20000002u;

    ConsoleAppBase() = default;
    virtual ~ConsoleAppBase() = default;
    ConsoleAppBase(const ConsoleAppBase&) = delete;
    ConsoleAppBase& operator=(const ConsoleAppBase&) = delete;

    bool execute(const std::string& commandLine, const std::string& currentDir);
    bool execute();
    // Asks a running execute to stop after the current slice; callable from any thread.
    void terminate() { terminated_ = true; }
    // The listener of the runs (not owned; it outlives them), or none.
    void setEvents(ConsoleAppEvents* events) { events_ = events; }

protected:
    virtual void doStart() {
        if (events_) events_->started(*this);
    }
    virtual void doWork() {
        if (events_) events_->working(*this);
    }
    virtual void doComplete() {
        if (events_) events_->completed(*this);
    }

    std::string commandLine_;
    std::string currentDir_;
    int stdIn_ = -1, stdOut_ = -1, stdErr_ = -1;
    bool visible_ = false;
    uint32_t maxExecTime_ = 60000;
    uint32_t timeSlice_ = 50;
    bool killTimedOutProcess_ = true;
    bool useNewConsole_ = false;
    std::string consoleTitle_;
    ConsoleColors consoleColors_;
    ConsoleSize screenBufferSize_, windowSize_;
    ConsolePoint windowPosition_;
    ConsoleAppPriority priority_ = ConsoleAppPriority::Default;
    std::optional<std::vector<std::string>> environment_;
    ConsoleAppEvents* events_ = nullptr;

    uint32_t exitCode_ = 0;
    uint32_t errorCode_ = 0;
    std::string errorMessage_;
    uint32_t timeToLive_ = 0;
    uint32_t elapsedTime_ = 0;
    ProcessInformation processInfo_;

private:
    bool spawn();
    void setError(int err);
    std::atomic<bool> terminated_{false};
};

// The runner with its settings public. Handles are file descriptors; -1 = none.
class ConsoleApp : public ConsoleAppBase {
public:
    std::string& commandLine = commandLine_;
    std::string& currentDir = currentDir_;
    // If any of the three is set, all three are given to the child; an unset one becomes /dev/null.
    int& stdIn = stdIn_;
    int& stdOut = stdOut_;
    int& stdErr = stdErr_;
    bool& visible = visible_; // no console windows here: kept, ignored
    bool& killTimedOutProcess = killTimedOutProcess_;
    // A new console means a session of its own (no controlling terminal).
    bool& useNewConsole = useNewConsole_;
    // Console window appearance: kept, ignored on Linux.
    std::string& consoleTitle = consoleTitle_;
    ConsoleColors& consoleColors = consoleColors_;
    ConsoleSize& screenBufferSize = screenBufferSize_;
    ConsoleSize& windowSize = windowSize_;
    ConsolePoint& windowPosition = windowPosition_;
    ConsoleAppPriority& priority = priority_;
    // The child's whole environment ("NAME=value" entries); none = the caller's.
    std::optional<std::vector<std::string>>& environment = environment_;

    // 0 gives the default; NoLimit runs without a limit.
    uint32_t maxExecTime() const { return maxExecTime_; }
    void setMaxExecTime(uint32_t ms) { maxExecTime_ = ms == 0 ? 60000 : ms; }
    // 0 gives the default; NoLimit raises no work notifications.
    uint32_t timeSlice() const { return timeSlice_; }
    void setTimeSlice(uint32_t ms) { timeSlice_ = ms == 0 ? 50 : ms; }

    uint32_t exitCode() const { return exitCode_; }
    uint32_t errorCode() const { return errorCode_; }
    const std::string& errorMessage() const { return errorMessage_; }
    uint32_t timeToLive() const { return timeToLive_; }
    uint32_t elapsedTime() const { return elapsedTime_; }
    const ProcessInformation& processInfo() const { return processInfo_; }
};

// Splits a command line into words: blanks separate, double or single quotes
// group, a backslash outside single quotes takes the next character as is.
std::vector<std::string> splitCommandLine(const std::string& line);
// The caller's environment with the given "NAME=value" entries put in or replaced.
std::vector<std::string> environmentWith(const std::vector<std::string>& overrides);
