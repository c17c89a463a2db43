#include "ConsoleTestSupport.h"

#include "../sip/SipTestSupport.h"
#include "app/EventLog.h"
#include "platform/Folders.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <memory>

namespace {
struct StandInClient : ::testing::Environment {
    void SetUp() override { standin = std::make_unique<siptest::StandIn>("start Ready\\n\n"); }
    std::unique_ptr<siptest::StandIn> standin;
};
[[maybe_unused]] auto* const g_standin = ::testing::AddGlobalTestEnvironment(new StandInClient);
} // namespace

namespace consoletest {

std::string dataFolder() {
    // XDG_DATA_HOME must already be set by the test environment when this is called.
    return std::string(std::getenv("XDG_DATA_HOME")) + "/VELNORA Manager/";
}

void writeLoopbackConfig(const std::string& moreLines) {
    platform::createDirectories(dataFolder(), 0700); // as the console makes it
    std::string text = "[global]\r\n";
    for (int n = 1; n <= 4; ++n)
        text += "RemoteDoorPhoneIP" + std::to_string(n) + "=127.0.0." + std::to_string(n) +
                "\r\nRemoteDoorVideoPort" + std::to_string(n) + "=9\r\n";
    // moreLines follows the last line unchanged, so the caller supplies its own CR LF endings.
    text += "SipServerAdress=127.0.0.1\r\nSipProxyAdress=127.0.0.1\r\n" + moreLines;
    testenv::writeFile(dataFolder() + "VELNORA_Manager.ini", text);
}

std::vector<std::string> logTexts() {
    std::vector<std::string> out;
    const std::string text = testenv::readFile(dataFolder() + LogFileName);
    size_t start = 0, pos;
    while ((pos = text.find("\r\n", start)) != std::string::npos) {
        const std::string line = text.substr(start, pos - start);
        const auto tab = line.find('\t');
        // Each line is a time stamp, a TAB, then the text in double quotes. tab + 2 skips the TAB
        // and the opening quote, and the length also drops the closing quote, so "12:00\t\"ok\""
        // gives ok. Trailing text without a final CR LF is not read.
        out.push_back(line.substr(tab + 2, line.size() - tab - 3));
        start = pos + 2;
    }
    return out;
}

std::optional<std::string> logged(const std::string& prefix) {
    for (const auto& l : logTexts())
        if (l.rfind(prefix, 0) == 0) return l.substr(prefix.size());
    return std::nullopt;
}

} // namespace consoletest
