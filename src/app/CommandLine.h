#pragma once
#include <string>
#include <vector>

// What the program's arguments ask for, decided before any window system is
// touched: --help and --version answer on standard output and end the
// program without a display, and an argument nobody knows ends it with
// status 2. The options every Qt program takes (-platform, -style, -session
// when a session manager starts the console again, ...) are left to Qt.
namespace app {

struct CommandLineOutcome {
    bool run = true;     // false: print and end with exitCode
    int exitCode = 0;
    std::string output;  // for standard output
    std::string error;   // for standard error
};

// args: the arguments after the program's name.
CommandLineOutcome parseCommandLine(const std::vector<std::string>& args);

} // namespace app
