#pragma once
#include <string>
#include <vector>

namespace doorphone {

// Keeps the log of a channel that fails again and again readable. While a run
// of failed attempts lasts, a line that the run has already written is not
// written again but counted; when the run ends, each counted line is written
// once more with "(repeated N times)". Outside a run every line passes.
class RepeatFolder {
public:
    static constexpr size_t MaxLines = 64; // distinct lines remembered per run

    // The lines to write now for this one (the line itself, or nothing).
    std::vector<std::string> add(const std::string& line);
    // A line written anyway (a change of state): it counts as written, but is never folded itself.
    void note(const std::string& line);
    // A new attempt (channel) starts: the lines it writes are its own.
    void attemptStarted();
    // The attempt ended and a run of retries begins (does nothing while one lasts):
    // the lines of the attempt that ended count as written in the run.
    void beginRun();
    // The run is over; returns the summary lines of what was folded.
    std::vector<std::string> endRun();
    bool inRun() const { return inRun_; }

private:
    struct Seen {
        std::string line;
        int folded = 0;
    };
    bool inRun_ = false;
    std::vector<Seen> seen_;
    std::vector<std::string> attempt_;
};

} // namespace doorphone
