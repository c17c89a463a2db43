#include "common/SystemUtils.h"
#include "app/AppUtils.h"
#include "platform/Processes.h"
#include "support/TestEnv.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

TEST(Base64, EncodesAndPads) {
    struct Case {
        std::string in, out;
    } cases[] = {{"", ""},
                 {"a", "YQ=="},
                 {"ab", "YWI="},
                 {"abc", "YWJj"},
                 {"abcd", "YWJjZA=="},
                 {std::string("\xff\xfe\x00", 3), "//4A"},
                 {":", "Og=="},
                 {"admin:1234", "YWRtaW46MTIzNA=="}};
    for (const auto& c : cases)
        EXPECT_EQ(encodeBase64(c.in), c.out) << c.in;
    EXPECT_EQ(doorPhoneCredential("", ""), "Og==");
    EXPECT_EQ(doorPhoneCredential("admin", "1234"), "YWRtaW46MTIzNA==");
}

TEST(Bits, TestSetClearLeaveTheArgumentAlone) {
    uint16_t v = 0;
    EXPECT_EQ(setBit(v, 1), 2);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(setBit(setBit(0, 1), 3), 10);
    EXPECT_EQ(clearBit(10, 3), 2);
    EXPECT_TRUE(testBit(8, 3));
    EXPECT_FALSE(testBit(8, 2));
    EXPECT_EQ(setBit(0, 15), 0x8000);
    EXPECT_EQ(setBit(0, 16), 0) << "bits above 15 do not exist";
}

namespace {

// Every process of that executable name, in any letter case (never this one).
std::vector<pid_t> processesNamed(const std::string& name) {
    std::vector<pid_t> found;
    for (const auto& e : platform::listProcesses())
        if (e.pid != ::getpid() && platform::entryMatches(e, name)) found.push_back(e.pid);
    return found;
}

} // namespace

// What the SIP controller does to a client left running: find it by its name
// in any letter case, read its name back by its id, end it.
TEST(Processes, FindByNameInAnyLetterCaseAndEnd) {
    // A child that runs under an unusual name: a copy of sleep.
    const std::string dir = ::testing::TempDir();
    const std::string exe = dir + "/vnSleeper" + std::to_string(::getpid());
    ASSERT_EQ(std::system(("cp /bin/sleep '" + exe + "'").c_str()), 0);
    const std::string name = exe.substr(exe.rfind('/') + 1);
    EXPECT_TRUE(processesNamed(name).empty());

    pid_t pid = 0;
    const char* argv[] = {exe.c_str(), "30", nullptr};
    ASSERT_EQ(::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
    // The child carries its name once it runs the new program.
    ASSERT_TRUE(testenv::waitUntil([&] { return processNameByPid(pid) == name; }, 10000));
    std::string upper = name;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(processesNamed(name), std::vector<pid_t>{pid});
    EXPECT_EQ(processesNamed(upper), std::vector<pid_t>{pid});
    EXPECT_EQ(processNameByPid(-5), "");
    EXPECT_TRUE(platform::terminateProcess(pid));
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(processesNamed(name).empty());
    ::unlink(exe.c_str());
}

TEST(LocalAddress, IsDottedOrEmpty) {
    const std::string ip = getLocalIP();
    if (!ip.empty()) {
        in_addr a{};
        EXPECT_EQ(::inet_pton(AF_INET, ip.c_str(), &a), 1) << ip;
    }
}
