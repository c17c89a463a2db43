/*
 * Decides from the arguments whether the console starts. A first pass answers --help or --version
 * wherever they stand, before anything else is checked. A second pass accepts only Qt's own
 * options and refuses any other argument with status 2 and a hint. An empty list yields the
 * default outcome, which runs the program.
 */
#include "app/CommandLine.h"

#include "common/Version.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace app {
namespace {

constexpr std::string_view ProgramName = "velnora-manager";

// Qt's own options, with one or two leading dashes: those that take the next
// argument as their value, and those that stand alone.
constexpr std::array<std::string_view, 12> QtOptionsWithValue{
    "platform", "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry", "qwindowicon",
    "qwindowtitle", "display",        "geometry",      "style",   "stylesheet",      "session"};
constexpr std::array<std::string_view, 5> QtFlags{"reverse", "nograb", "dograb", "sync", "widgetcount"};

std::string usage() {
    return "Usage: velnora-manager [--help | --version]\n"
           "\n"
           "A desk console for up to four IP door phones: live video, rings, locks,\n"
           "snapshots, call recordings and SIP calls.\n"
           "\n"
           "  -h, --help     show this text and end\n"
           "      --version  show the program's version and end\n"
           "\n"
           "The settings, the log and the desk's language files are kept in\n"
           "$XDG_DATA_HOME/VELNORA Manager/ (else ~/.local/share/VELNORA Manager/).\n"
           "One console runs per user: starting it again brings the running one to\n"
           "the front. The standard options of Qt programs are accepted.\n"
           "See velnora-manager(1).\n";
}

// The option's name without its dashes and any "=value"; empty for a plain argument.
std::string_view optionName(std::string_view arg, bool& hasValue) {
    hasValue = false;
    if (arg.size() < 2 || arg[0] != '-') return {};
    // Strips two dashes or one, so "-style", "--style" and "--style=x" all give "style"; "--"
    // alone leaves an empty name and is refused as an unexpected argument.
    arg.remove_prefix(arg[1] == '-' ? 2 : 1);
    if (const auto eq = arg.find('='); eq != std::string_view::npos) {
        hasValue = true;
        arg = arg.substr(0, eq);
    }
    return arg;
}

bool contains(const auto& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

CommandLineOutcome refuse(const std::string& why) {
    CommandLineOutcome out;
    out.run = false;
    // Status 2 marks an unusable command line; the text goes in the error field, meant for
    // standard error.
    out.exitCode = 2;
    out.error = std::string(ProgramName) + ": " + why + "\nTry 'velnora-manager --help' for more information.\n";
    return out;
}

} // namespace

CommandLineOutcome parseCommandLine(const std::vector<std::string>& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // This pass runs on its own first, so a help or version request anywhere wins over a bad
        // argument; of the two, the earlier one answers.
        if (arg == "--help" || arg == "-h") {
            CommandLineOutcome out;
            out.run = false;
            out.output = usage();
            return out;
        }
        if (arg == "--version") {
            CommandLineOutcome out;
            out.run = false;
            out.output = "VELNORA Manager " VN_VERSION "\n";
            return out;
        }
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        bool hasValue = false;
        const std::string_view name = optionName(arg, hasValue);
        if (name.empty()) return refuse("unexpected argument '" + arg + "'");
        // A flag given "=value", such as "-sync=1", is not skipped here and ends as an unknown
        // option.
        if (contains(QtFlags, name) && !hasValue) continue;
        if (contains(QtOptionsWithValue, name)) {
            if (hasValue) continue;
            // Without "=", the next argument is taken as the value whatever it looks like, so
            // "-style -x" accepts "-x"; as the last argument, the option is refused.
            if (i + 1 < args.size()) {
                ++i;
                continue;
            }
            return refuse("option '" + arg + "' needs a value");
        }
        return refuse("unknown option '" + arg + "'");
    }
    return {};
}

} // namespace app
