// The log of a channel that fails again and again: what is written, what is
// counted, and the summary when the failures end.
#include "doorphone/RepeatFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using doorphone::RepeatFolder;
using Lines = std::vector<std::string>;

namespace {

// One step of a channel's life and the lines the log gets for it.
struct Step {
    // The kind chooses which folder call the step makes; line is only passed on by add and note,
    // and expected is what that call must return, empty for the calls that return nothing.
    enum Kind { Add, Note, Attempt, Begin, End } kind;
    std::string line;
    Lines expected;
};

// Turns one step into its folder call and hands back the lines the folder gives for writing. note,
// attemptStarted and beginRun return nothing, so for them an empty list stands in as the result
// the step is checked against.
Lines apply(RepeatFolder& f, const Step& s) {
    switch (s.kind) {
    case Step::Add:
        return f.add(s.line);
    case Step::Note:
        f.note(s.line);
        return {};
    case Step::Attempt:
        f.attemptStarted();
        return {};
    case Step::Begin:
        f.beginRun();
        return {};
    case Step::End:
        return f.endRun();
    }
    // Reached only if kind holds a value outside the enum.
    return {};
}

struct Case {
    const char* name;
    std::vector<Step> steps;
};

// Each case runs its steps in order on a fresh folder. In the second case, the lines of the
// attempt before beginRun pass through. After it, each repeat of "E: start" and "E: refused" is
// counted, two apiece, and endRun turns the counts into the two summary lines.
const Case cases[] = {
    {"outside a run every line passes, twice too",
     {{Step::Add, "E: fail", {"E: fail"}}, {Step::Add, "E: fail", {"E: fail"}}, {Step::End, "", {}}}},
    {"in a run a line the ended attempt wrote is counted, not written; the end sums it up",
     {{Step::Attempt, "", {}},
      {Step::Add, "E: start", {"E: start"}},
      {Step::Add, "E: refused", {"E: refused"}},
      {Step::Begin, "", {}},
      {Step::Attempt, "", {}},
      {Step::Add, "E: start", {}},
      {Step::Add, "E: refused", {}},
      {Step::Attempt, "", {}},
      {Step::Add, "E: start", {}},
      {Step::Add, "E: refused", {}},
      {Step::End, "", {"E: start (repeated 2 times)", "E: refused (repeated 2 times)"}}}},
    {"a new line in a run is written once, then counted",
     {{Step::Begin, "", {}},
      {Step::Add, "E: timed out", {"E: timed out"}},
      {Step::Add, "E: timed out", {}},
      {Step::Add, "E: refused", {"E: refused"}},
      {Step::End, "", {"E: timed out (repeated 1 time)"}}}},
    {"a noted line (a state change) is never written by the folder but folds its repeats",
     {{Step::Begin, "", {}},
      {Step::Note, "E: state 0", {}},
      {Step::Add, "E: state 0", {}},
      {Step::End, "", {"E: state 0 (repeated 1 time)"}}}},
    {"a second begin inside a run changes nothing; after the end lines pass again",
     {{Step::Begin, "", {}},
      {Step::Add, "E: x", {"E: x"}},
      {Step::Begin, "", {}},
      {Step::Add, "E: x", {}},
      {Step::End, "", {"E: x (repeated 1 time)"}},
      {Step::Add, "E: x", {"E: x"}},
      {Step::End, "", {}}}},
};

} // namespace

TEST(RepeatFolder, WritesCountsAndSumsUpAsTheChannelFails) {
    // i numbers the steps of a case in the failure message, so a mismatch names the exact step.
    for (const Case& c : cases) {
        RepeatFolder f;
        int i = 0;
        for (const Step& s : c.steps) {
            EXPECT_EQ(apply(f, s), s.expected) << c.name << ", step " << i;
            ++i;
        }
    }
}

TEST(RepeatFolder, RemembersABoundedNumberOfDistinctLines) {
    // A device that reports ever new texts: memory stays bounded, and what
    // is not remembered is written rather than lost.
    RepeatFolder f;
    f.beginRun();
    // MaxLines * 3 distinct texts: none is a repeat, so each add returns its line once.
    for (size_t i = 0; i < RepeatFolder::MaxLines * 3; ++i)
        EXPECT_EQ(f.add("E: " + std::to_string(i)).size(), 1u);
    // Line number MaxLines * 2 was already added in this run, yet the test expects it written
    // again rather than counted.
    const std::string late = "E: " + std::to_string(RepeatFolder::MaxLines * 2);
    EXPECT_EQ(f.add(late), Lines{late});
    // No line was counted, including the late one, so the end has nothing to sum up.
    EXPECT_TRUE(f.endRun().empty());
}
