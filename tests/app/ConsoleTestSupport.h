#pragma once
#include <optional>
#include <string>
#include <vector>

// Shared by the console's tests: the console's SIP controller starts
// "linphonec" from PATH, so linking ConsoleTestSupport.cpp puts the scripted
// stand-in client there for the whole test program.
namespace consoletest {

// The console's data folder (with a trailing '/') under the test's XDG_DATA_HOME.
std::string dataFolder();
// A configuration with loopback addresses only (127.0.0.1 .. 127.0.0.4, port
// 9 where nothing listens, the SIP server on 127.0.0.1), written into the data
// folder before a console reads it; more lines of [global] may follow.
void writeLoopbackConfig(const std::string& moreLines = "");
// The texts of the log file's lines, in order (time stamps and quotes cut off).
std::vector<std::string> logTexts();
// The rest of the first log line that starts with prefix.
std::optional<std::string> logged(const std::string& prefix);

} // namespace consoletest
