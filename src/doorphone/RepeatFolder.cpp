/*
 * Folds repeated log lines during a run of failed attempts. attempt_ collects the lines of the
 * current attempt, and beginRun() counts them as written. add() passes a line the first time in
 * the run and only counts it after that, and endRun() turns the counts into summary lines. For
 * example, a line new to the run added three times is written once, and endRun() gives it with
 * "(repeated 2 times)".
 */
#include "doorphone/RepeatFolder.h"

#include <algorithm>

namespace doorphone {

std::vector<std::string> RepeatFolder::add(const std::string& line) {
    if (attempt_.size() < MaxLines) attempt_.push_back(line);
    if (!inRun_) return {line};
    auto it = std::find_if(seen_.begin(), seen_.end(), [&](const Seen& s) { return s.line == line; });
    if (it != seen_.end()) {
        ++it->folded;
        return {};
    }
    // Past MaxLines a new line passes every time and is never folded.
    if (seen_.size() < MaxLines) seen_.push_back({line, 0});
    return {line};
}

void RepeatFolder::note(const std::string& line) {
    if (attempt_.size() < MaxLines) attempt_.push_back(line);
    if (inRun_ && seen_.size() < MaxLines &&
        std::none_of(seen_.begin(), seen_.end(), [&](const Seen& s) { return s.line == line; }))
        seen_.push_back({line, 0});
}

void RepeatFolder::attemptStarted() {
    attempt_.clear();
}

void RepeatFolder::beginRun() {
    if (inRun_) return;
    inRun_ = true;
    seen_.clear();
    for (const std::string& l : attempt_)
        if (std::none_of(seen_.begin(), seen_.end(), [&](const Seen& s) { return s.line == l; }))
            seen_.push_back({l, 0});
}

std::vector<std::string> RepeatFolder::endRun() {
    std::vector<std::string> out;
    if (!inRun_) return out;
    for (const Seen& s : seen_)
        if (s.folded > 0)
            out.push_back(s.line + " (repeated " + std::to_string(s.folded) +
                          (s.folded == 1 ? " time)" : " times)"));
    inRun_ = false;
    seen_.clear();
    return out;
}

} // namespace doorphone
