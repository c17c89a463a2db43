// The program's arguments: what ends it at once (with what on which stream and
// which status) and what lets the console start.
#include "app/CommandLine.h"
#include "common/Version.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    std::vector<std::string> args;
    bool run;
    int exitCode;
    const char* outputStart; // "" when nothing goes to standard output
    const char* errorPart;   // "" when nothing goes to standard error
};

TEST(CommandLine, AnswersHelpAndVersionAndRefusesWhatItDoesNotKnow) {
    const std::string version = std::string("VELNORA Manager ") + VN_VERSION + "\n";
    const Case cases[] = {
        {{}, true, 0, "", ""},
        {{"--help"}, false, 0, "Usage: velnora-manager [--help | --version]\n", ""},
        {{"-h"}, false, 0, "Usage: velnora-manager", ""},
        {{"-platform", "offscreen", "--help"}, false, 0, "Usage: velnora-manager", ""},
        {{"--version"}, false, 0, version.c_str(), ""},
        // Qt's own options, as a session manager or a user gives them.
        {{"-platform", "offscreen"}, true, 0, "", ""},
        {{"--platform=xcb"}, true, 0, "", ""},
        {{"-session", "1a2b3c_4"}, true, 0, "", ""},
        {{"-reverse", "-style", "Fusion"}, true, 0, "", ""},
        // Refused: exit status 2, the reason on standard error, nothing started.
        {{"--verbose"}, false, 2, "", "velnora-manager: unknown option '--verbose'\nTry 'velnora-manager --help'"},
        {{"-v"}, false, 2, "", "unknown option '-v'"},
        {{"VELNORA_Manager.ini"}, false, 2, "", "unexpected argument 'VELNORA_Manager.ini'"},
        {{"-"}, false, 2, "", "unexpected argument '-'"},
        {{"-style"}, false, 2, "", "option '-style' needs a value"},
        {{"-reverse=yes"}, false, 2, "", "unknown option '-reverse=yes'"},
        {{"-platform", "xcb", "--versions"}, false, 2, "", "unknown option '--versions'"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        const auto out = app::parseCommandLine(c.args);
        EXPECT_EQ(out.run, c.run);
        EXPECT_EQ(out.exitCode, c.exitCode);
        EXPECT_EQ(out.output.rfind(c.outputStart, 0), 0u) << out.output;
        EXPECT_EQ(out.output.empty(), std::string(c.outputStart).empty());
        EXPECT_NE(out.error.find(c.errorPart), std::string::npos) << out.error;
        EXPECT_EQ(out.error.empty(), std::string(c.errorPart).empty());
    }
}

} // namespace
