// The log e-mail's account, body and attachment, without a network.
#include "app/LogMail.h"
#include "app/SmtpSend.h"
#include "support/TestEnv.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using Lines = std::vector<std::string>;
// The two marker lines that logMailBodyLines places before the answer and before the log status;
// the expected body lines below are built from them.
const std::string A = AnswerMarkerLine;
const std::string L = LogMarkerLine;

// An empty profile leaves every field at its built-in default, and a settings file that does not
// exist reads like that empty profile, so host and port match.
TEST(LogMailAccount, DefaultsPointAtTheLocalRelay) {
    const LogMailAccount a = logMailAccountFrom(IniProfile{});
    EXPECT_EQ(a.Host, "localhost");
    EXPECT_EQ(a.Port, 25);
    EXPECT_EQ(a.Password, "quorbinex");
    EXPECT_EQ(a.User, "velnora-manager");
    EXPECT_EQ(a.From, "velnora-manager@localhost");
    EXPECT_EQ(a.To, "velnora-support@localhost");
    // No settings file at all gives the same.
    const LogMailAccount b = readLogMailAccount(testenv::tempRoot() + "/no/such.ini");
    EXPECT_EQ(b.Host, a.Host);
    EXPECT_EQ(b.Port, a.Port);
}

// Only the logmail section counts: section and key names match in any case, spaces around the
// equals sign are dropped, the Host under global is ignored and the angle brackets around From are
// stripped.
TEST(LogMailAccount, SectionOverridesEachKeyItHas) {
    IniProfile ini;
    ini.loadText("[global]\nHost=10.0.0.1\n[logmail]\nHOST = relay.example\nPort=587\nUser=desk\n"
                 "Password=s3cret\nFrom=<desk@example>\nTo=help@example\n");
    const LogMailAccount a = logMailAccountFrom(ini);
    EXPECT_EQ(a.Host, "relay.example");
    EXPECT_EQ(a.Port, 587);
    EXPECT_EQ(a.User, "desk");
    EXPECT_EQ(a.Password, "s3cret");
    EXPECT_EQ(a.From, "desk@example");
    EXPECT_EQ(a.To, "help@example");
}

// A value replaces port 25 only if it reads as a number from 1 to 65535; a leading $ reads hex, so
// $1F gives 31, while 0, 65536, a sign, a letter or nothing keeps 25.
TEST(LogMailAccount, OnlyAUsablePortReplacesTheDefault) {
    const struct {
        const char* value;
        int port;
    } cases[] = {
        {"2525", 2525}, {"$1F", 31}, {"65535", 65535}, {"0", 25}, {"65536", 25},
        {"-25", 25},    {"x25", 25}, {"", 25},
    };
    for (const auto& c : cases) {
        IniProfile ini;
        // Host is present but empty in every case, so each pass also checks that an empty value
        // does not overwrite the default.
        ini.loadText(std::string("[LogMail]\nPort=") + c.value + "\nHost=\n");
        const LogMailAccount a = logMailAccountFrom(ini);
        EXPECT_EQ(a.Port, c.port) << "Port=" << c.value;
        EXPECT_EQ(a.Host, "localhost") << "an empty Host keeps the default";
    }
}

// The file has no logmail section, so the port stays 25, and reading must not rewrite the file,
// down to its CR LF line ends.
TEST(LogMailAccount, ReadingTheFileLeavesItAsItWas) {
    const std::string path = testenv::makeTempDir() + "/VELNORA_Manager.ini";
    const std::string text = "[global]\r\nSIPmode=1\r\n";
    testenv::writeFile(path, text);
    EXPECT_EQ(readLogMailAccount(path).Port, 25);
    EXPECT_EQ(testenv::readFile(path), text);
}

// Comment lines come first, then the answer marker, the answer, the log marker and the status text
// passed in; the cases fix how line breaks split the comment.
TEST(LogMailBody, LinesInOrder) {
    const struct {
        const char* name;
        std::string comment, answer;
        Lines want;
    } cases[] = {
        {"empty comment and answer", "", "", {A, "", L, "Included"}},
        {"one line", "door 2 rings twice", "me@site", {"door 2 rings twice", A, "me@site", L, "Included"}},
        {"LF, CR LF and CR all end lines", "a\nb\r\nc\rd", "", {"a", "b", "c", "d", A, "", L, "Included"}},
        {"a final line break adds no empty line", "a\n", "", {"a", A, "", L, "Included"}},
        {"empty lines inside stay", "a\n\n\nb", "", {"a", "", "", "b", A, "", L, "Included"}},
        {"a comment of line breaks only", "\n\n", "", {"", "", A, "", L, "Included"}},
        {"lines beginning with a dot stay as typed", ".\n..x\n.y", "", {".", "..x", ".y", A, "", L, "Included"}},
        {"the answer stays one line", "", "a@b\r\nc", {A, "a@b  c", L, "Included"}},
    };
    // In the last case the answer's CR and LF each become one space, giving two spaces, so the
    // answer never spans lines; no leading dot is doubled at this step.
    for (const auto& c : cases)
        EXPECT_EQ(logMailBodyLines(c.comment, c.answer, "Included"), c.want) << c.name;
}

TEST(LogMailAttachment, ReadOnceWithItsStatus) {
    const std::string dir = testenv::makeTempDir();
    // The explicit length of 14 keeps the NUL and the bytes after it, and the high bytes and CR LF
    // must come back unchanged, so the file is read as raw bytes.
    const std::string bytes = std::string("line\r\n\xff\xfe\x80\x00 end\r\n", 14);
    testenv::writeFile(dir + "/VELNORA_Manager.log", bytes);
    std::filesystem::create_directory(dir + "/folder.log");

    const LogAttachment found = readLogAttachment(dir + "/VELNORA_Manager.log");
    EXPECT_EQ(found.state, LogAttachment::State::Included);
    EXPECT_EQ(found.bytes, bytes);
    EXPECT_EQ(found.fileName, "VELNORA_Manager.log");
    EXPECT_EQ(logStatusLine(found), "Included");

    // A path under a regular file fails like a missing one, and both report not found.
    for (const std::string& missing : {dir + "/gone.log", dir + "/VELNORA_Manager.log/under.log"}) {
        const LogAttachment a = readLogAttachment(missing);
        EXPECT_EQ(a.state, LogAttachment::State::NotFound) << missing;
        EXPECT_EQ(logStatusLine(a), "Log file not found");
    }

    // There but not readable: said so, not passed off as included.
    const LogAttachment unreadable = readLogAttachment(dir + "/folder.log");
    EXPECT_EQ(unreadable.state, LogAttachment::State::Unreadable);
    // The status text carries the system's error message for the failed read.
    EXPECT_EQ(logStatusLine(unreadable), "Log file could not be read: Is a directory");
}

// The envelope addresses stay bare while the From and To headers wrap them in angle brackets; Date
// takes the text passed in, and a default attachment gives the not-found status.
TEST(LogMailMessage, HeadersEnvelopeAndText) {
    LogMailAccount account;
    account.From = "desk@example";
    account.To = "help@example";
    LogAttachment none;
    const LogMailMessage m =
        composeLogMail(account, "Žluťoučký kůň\n.", "x@y", none, "Tue, 04 Mar 2025 09:05:00 +0100");
    EXPECT_EQ(m.MailFrom, "desk@example");
    EXPECT_EQ(m.RcptTo, "help@example");
    EXPECT_EQ(m.Headers, (Lines{"Date: Tue, 04 Mar 2025 09:05:00 +0100", "From: <desk@example>", "To: <help@example>",
                                "Subject: YOXPanel log file"}));
    // Lines are joined by CR LF with none after the last, and non-ASCII text and a lone dot line
    // pass through as given.
    EXPECT_EQ(m.Text, "Žluťoučký kůň\r\n.\r\n" + A + "\r\nx@y\r\n" + L + "\r\nLog file not found");
}

// mailDate follows the zone in TZ; tzset makes each change take effect, and TZ is cleared at the
// end so later tests see the default zone.
TEST(LogMailMessage, DateIsEnglishWithTheZoneOffset) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    EXPECT_EQ(mailDate(0), "Thu, 01 Jan 1970 00:00:00 +0000");
    ::setenv("TZ", "<CET>-1", 1);
    ::tzset();
    EXPECT_EQ(mailDate(1741075500), "Tue, 04 Mar 2025 09:05:00 +0100");
    ::setenv("TZ", "<NST>+3:30", 1);
    ::tzset();
    // POSIX TZ counts west as positive, so +3:30 puts local time 3 h 30 min behind UTC and epoch 0
    // shows as 20:30 the day before, with offset -0330.
    EXPECT_EQ(mailDate(0), "Wed, 31 Dec 1969 20:30:00 -0330");
    ::unsetenv("TZ");
    ::tzset();
}

// Anything other than a plain host name or address with a usable port gives an empty string; an
// IPv6 address is bracketed exactly once, whether or not it came with brackets.
TEST(SmtpUrl, OnlyAHostNameOrAddressBecomesTheServer) {
    const struct {
        const char* host;
        int port;
        const char* url;
    } cases[] = {
        {"localhost", 25, "smtp://localhost:25"},
        {"127.0.0.1", 2525, "smtp://127.0.0.1:2525"},
        {"mail-relay.site_1.example", 25, "smtp://mail-relay.site_1.example:25"},
        {"::1", 25, "smtp://[::1]:25"},
        {"[::1]", 25, "smtp://[::1]:25"},
        {"evil@host", 25, ""},
        {"host/path", 25, ""},
        {"host:26", 25, ""},
        {"host name", 25, ""},
        {"", 25, ""},
        {"localhost", 0, ""},
    };
    for (const auto& c : cases) {
        LogMailAccount a;
        a.Host = c.host;
        a.Port = c.port;
        EXPECT_EQ(smtpUrl(a), c.url) << c.host;
    }
}

} // namespace
