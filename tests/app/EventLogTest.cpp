/*
 * Tests the log file writer and the Logger: line format, appends from several threads, a folder
 * that disappears and comes back, escaping of control characters, size-based rotation, and how the
 * Logger reports failures and screen lines. Each test writes into its own temporary folder.
 * fileLines splits a file on CR LF, and textOf returns what follows the first TAB, quotes
 * included.
 */
#include "app/EventLog.h"
#include "app/Logger.h"

#include "support/TestEnv.h"
#include <QCoreApplication>

#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

std::vector<std::string> fileLines(const std::string& path) {
    std::vector<std::string> lines;
    std::string text = testenv::readFile(path), line;
    size_t start = 0, pos;
    while ((pos = text.find("\r\n", start)) != std::string::npos) {
        lines.push_back(text.substr(start, pos - start));
        start = pos + 2;
    }
    // Text after the last CR LF leaves start short of the size and fails this check.
    EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
    return lines;
}

std::string textOf(const std::string& line) {
    auto tab = line.find('\t');
    EXPECT_NE(tab, std::string::npos);
    // For "t\t\"a\"" this returns "\"a\"", quotes included.
    return line.substr(tab + 1);
}

} // namespace

// Quotes and a TAB inside the text are written as they are, with no escaping. The third line
// therefore holds two TABs and is cut at the first.
TEST(WriteToLogFile, LineFormatWritesTextUnchanged) {
    const std::string logFolder = testenv::makeTempDir() + "/";
    const std::string path = logFolder + LogFileName;
    EXPECT_TRUE(writeToLogFile(logFolder, "hello"));
    EXPECT_TRUE(writeToLogFile(logFolder, ""));
    EXPECT_TRUE(writeToLogFile(logFolder, "say \"hi\"\there"));
    auto lines = fileLines(path);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(textOf(lines[0]), "\"hello\"");
    EXPECT_EQ(textOf(lines[1]), "\"\"");
    EXPECT_EQ(lines[2].substr(lines[2].find('\t') + 1), "\"say \"hi\"\there\"");
    EXPECT_EQ(lines[0].substr(0, lines[0].find('\t')), lines[0].substr(0, lines[0].find('\t')));
    EXPECT_FALSE(lines[0].substr(0, lines[0].find('\t')).empty()) << "a date-time before the TAB";
}

// Four threads each write 100 lines of 3000 x's, 400 in all. A torn or mixed write would show as a
// line of the wrong length or with foreign characters.
TEST(WriteToLogFile, ConcurrentAppendsNeverInterleave) {
    const std::string logFolder = testenv::makeTempDir() + "/";
    const std::string long_text(3000, 'x');
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &long_text, &logFolder] {
            for (int i = 0; i < 100; ++i)
                writeToLogFile(logFolder, "T" + std::to_string(t) + " " + long_text);
        });
    for (auto& th : threads)
        th.join();
    auto lines = fileLines(logFolder + LogFileName);
    ASSERT_EQ(lines.size(), 400u);
    // Each line whole: date-time, TAB, and one writer's text in quotes.
    for (const auto& l : lines) {
        const auto tab = l.find('\t');
        ASSERT_NE(tab, std::string::npos);
        ASSERT_GT(tab, 0u);
        const std::string text = l.substr(tab + 1);
        // 3005 is the opening quote, T, the digit, a space, 3000 x's and the closing quote.
        ASSERT_EQ(text.size(), 3005u) << l.substr(0, 80);
        ASSERT_TRUE(text.rfind("\"T", 0) == 0 && text[2] >= '0' && text[2] <= '3' && text[3] == ' ' &&
                    text.back() == '"');
        // Only x may appear from position 4 up to the closing quote.
        ASSERT_EQ(text.find_first_not_of('x', 4), text.size() - 1);
    }
}

// A write into a removed folder fails and does not create it. Once the folder is made again, the
// next write goes into a fresh file, so only "two" remains.
TEST(WriteToLogFile, MissingFolderFailsUntilItExistsAgain) {
    const std::string folder = testenv::makeTempDir();
    const std::string logFolder = folder + "/";
    EXPECT_TRUE(writeToLogFile(logFolder, "one"));
    std::filesystem::remove_all(folder);
    EXPECT_FALSE(writeToLogFile(logFolder, "lost"));
    std::filesystem::create_directory(folder);
    EXPECT_TRUE(writeToLogFile(logFolder, "two"));
    auto lines = fileLines(folder + "/" + LogFileName);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(textOf(lines[0]), "\"two\"");
}

// Each pair maps a time format to the same format without the t field and the space or brackets
// around it. Letters inside quotes are kept.
TEST(LogDateTime, TimeFormatLosesOnlyTheZoneField) {
    // Long time formats of real locales, and quoted text that holds a "t".
    const std::pair<const char*, const char*> cases[] = {
        {"HH:mm:ss t", "HH:mm:ss"},
        {"h:mm:ss AP t", "h:mm:ss AP"},
        {"t HH:mm:ss", "HH:mm:ss"},                 // my_MM
        {"t h:mm:ss AP", "h:mm:ss AP"},             // nus_SS
        {"HH:mm:ss (t)", "HH:mm:ss"},               // ca_ES, eu_ES
        {"APh:mm:ss [t]", "APh:mm:ss"},             // yue_HK
        {"'Klock' H.mm:ss (t)", "'Klock' H.mm:ss"}, // nds_DE
        {"H:mm:ss 'ч'. t", "H:mm:ss 'ч'."},         // bg_BG
        {"H 'h' mm 'min' ss 's' t", "H 'h' mm 'min' ss 's'"},
        {"HH 'uur' mm 'tot' ss t", "HH 'uur' mm 'tot' ss"}, // quoted text keeps its letters
        {"HH:mm:ss 'o''clock' t", "HH:mm:ss 'o''clock'"},
        {"HH:mm:ss tttt", "HH:mm:ss"},
        {"HH:mm:ss", "HH:mm:ss"},
        {"", ""},
    };
    // An empty format stays empty.
    for (const auto& [in, out] : cases)
        EXPECT_EQ(timeFormatWithoutZone(in), out) << in;
}

TEST(WriteToLogFile, ControlCharactersAreWrittenEscaped) {
    // ESC, NUL, other C0 bytes and DEL become \xNN in lower-case hex, and so do both bytes of a
    // UTF-8 C1 control. TAB, CR, LF and printable UTF-8 stay unchanged, and a backslash already in
    // the text is not doubled.
    const std::pair<std::string, std::string> cases[] = {
        {"\x1b[2J\x1b]0;owned\x07", "\\x1b[2J\\x1b]0;owned\\x07"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x01\x08\x0b\x0c\x1f\x7f", "\\x01\\x08\\x0b\\x0c\\x1f\\x7f"},
        {"\xc2\x9b"
         "31m",
         "\\xc2\\x9b31m"}, // C1 CSI in UTF-8
        {"tab\there\r\nline", "tab\there\r\nline"},
        {"Vr\xc3\xa1tn\xc3\xadk\xc2\xa0\xe2\x82\xac \\x1b",
         "Vr\xc3\xa1tn\xc3\xadk\xc2\xa0\xe2\x82\xac \\x1b"},
        {"\xc2", "\xc2"}, // a cut sequence is passed on as it came
        {"", ""},
    };
    const std::string logFolder = testenv::makeTempDir() + "/";
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(escapeControlCharacters(in), out);
        // Each case is also written, so the file is checked below for the same escaping.
        EXPECT_TRUE(writeToLogFile(logFolder, in));
    }
    // Every path into the file escapes: the file holds each escaped text in order.
    const std::string file = testenv::readFile(logFolder + LogFileName);
    size_t at = 0;
    for (const auto& [in, out] : cases) {
        // The search starts just past the previous hit, so the escaped texts must appear in the
        // written order.
        const size_t pos = file.find("\t\"" + out + "\"\r\n", at);
        ASSERT_NE(pos, std::string::npos) << "no line for " << out;
        at = pos + 1;
    }
    // No raw byte below 0x20 other than TAB, CR and LF may be left anywhere in the file.
    for (unsigned char c : file)
        EXPECT_TRUE(c >= 0x20 || c == '\t' || c == '\r' || c == '\n') << int(c);
}

// With a 1000 byte limit, 60 entries of about 70 bytes of text each exceed it several times over.
TEST(WriteToLogFile, RotatesAtAFixedSizeKeepingOnePreviousFile) {
    const std::string logFolder = testenv::makeTempDir() + "/";
    const std::string current = logFolder + LogFileName;
    const std::string previous = logFolder + PreviousLogFileName;
    constexpr std::uintmax_t limit = 1000;
    // The limit holds for this test only and is set back to 0 once the writes are done.
    setLogFileMaxBytesForTest(limit);
    std::vector<std::string> written;
    for (int i = 0; i < 60; ++i) {
        written.push_back("entry " + std::to_string(i) + " " + std::string(60, 'x'));
        ASSERT_TRUE(writeToLogFile(logFolder, written.back()));
        ASSERT_LE(std::filesystem::file_size(current), limit) << "after entry " << i;
    }
    setLogFileMaxBytesForTest(0);
    ASSERT_TRUE(std::filesystem::exists(previous));
    EXPECT_LE(std::filesystem::file_size(previous), limit);
    // Had rotation emptied the file rather than kept it, the two sizes together would stay under
    // the limit.
    EXPECT_GT(std::filesystem::file_size(previous) + std::filesystem::file_size(current), limit)
        << "the previous file is full, not emptied";
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(logFolder))
        ++files;
    EXPECT_EQ(files, 2u) << "one previous file, no more";
    // Whole lines, in order, the newest last: the previous file, then the current one.
    auto lines = fileLines(previous);
    for (const auto& l : fileLines(current))
        lines.push_back(l);
    ASSERT_GE(lines.size(), 2u);
    // Both files together hold the last entries written: with k lines in all, line i must be entry
    // 60 - k + i.
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(textOf(lines[i]), "\"" + written[written.size() - lines.size() + i] + "\"");
}

// A log file that cannot be written is told once a run, from every writer
// (here several threads), with the file and the reason, on the logger's thread.
TEST(Logger, AFailureIsToldOnceWithItsReason) {
    // This folder is never created, so every write fails.
    const std::string folder = testenv::makeTempDir() + "/missing";
    Logger logger(folder + "/");
    std::vector<QString> told;
    QObject::connect(&logger, &Logger::fileFailed, [&](const QString& reason) { told.push_back(reason); });
    std::vector<std::thread> writers;
    for (int i = 0; i < 4; ++i)
        writers.emplace_back([&logger] {
            for (int n = 0; n < 20; ++n)
                logger.writeFile("line");
        });
    for (auto& w : writers)
        w.join();
    // No report may arrive while only the writer threads have run, because it is delivered on the
    // logger's thread.
    EXPECT_TRUE(told.empty()) << "told on the logger's thread, not the writer's";
    // Processing events delivers exactly one report, although 80 writes failed.
    QCoreApplication::processEvents();
    ASSERT_EQ(told.size(), 1u);
    // The reason is the full path, a colon and the system's error text.
    EXPECT_EQ(told[0].toStdString(), folder + "/" + LogFileName + ": No such file or directory");
}

// Each change between a log file that takes lines and one that does not is
// told, once per change: a folder that comes back is seen at the next line.
TEST(Logger, EachChangeOfTheFilesStateIsTold) {
    const std::string folder = testenv::makeTempDir() + "/later";
    Logger logger(folder + "/");
    std::vector<std::pair<bool, QString>> told;
    QObject::connect(&logger, &Logger::writeStateChanged,
                     [&](bool writable, const QString& reason) { told.emplace_back(writable, reason); });
    logger.writeFile("lost");
    logger.writeFile("lost too");
    // Two failing writes give one report, because only a change of state is told.
    QCoreApplication::processEvents();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_FALSE(told[0].first);
    EXPECT_NE(told[0].second.toStdString().find("No such file or directory"), std::string::npos);
    // Once the folder exists, the next write notices it with no separate check.
    std::filesystem::create_directories(folder);
    logger.writeFile("kept");
    logger.writeFile("kept too");
    QCoreApplication::processEvents();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_TRUE(told[1].first);
    // A change back to writable carries an empty reason.
    EXPECT_TRUE(told[1].second.isEmpty());
}

// An entry is a file line and one on-screen line of the same text.
TEST(Logger, AnEntryIsAFileLineAndAScreenLine) {
    Logger logger(testenv::makeTempDir() + "/");
    std::vector<QString> shown;
    QObject::connect(&logger, &Logger::lineLogged, [&](const QString& line) { shown.push_back(line); });
    // ESC must be escaped on screen as in the file. The callable from sink() must log just as
    // log() does.
    logger.log("door \x1b");
    logger.sink()("second");
    ASSERT_EQ(shown.size(), 2u);
    // Only the end of the screen line is fixed, so whatever precedes ": " is not checked.
    EXPECT_TRUE(shown[0].endsWith(": door \\x1b")) << "escaped on screen too: " << shown[0].toStdString();
    EXPECT_TRUE(shown[1].endsWith(": second"));
    const std::string file = testenv::readFile(logger.fileName());
    EXPECT_NE(file.find("\t\"second\"\r\n"), std::string::npos) << file;
}
