/*
 * Drives SipClientThread with a client made of a shell script and checks what it does. ClientRun
 * sets the program and the callbacks, and the test then calls start(). finish() waits for the
 * thread to end. The checks read three things: the pieces passed to onOutput, what reached the
 * script's standard input, and the log lines. The thread writes an empty line to the client first,
 * so scripts that read their input start by consuming it. Output is handed over in steps, and a
 * piece refused by onOutput comes back again.
 */
#include "sip/SipClientThread.h"

#include "SipTestSupport.h"
#include "support/TestEnv.h"

#include <QObject>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace {

// A client made of a shell script.
std::string script(const std::string& body) {
    // The shebang line is added to the body, and the file is made executable so the thread can run
    // it directly.
    const std::string path = testenv::makeTempDir("client") + "/client.sh";
    testenv::writeFile(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

// Members are destroyed in reverse order, so the thread goes before the receiver and before the
// vectors its callbacks push into.
struct ClientRun {
    QObject receiver;
    std::vector<std::string> pieces, logs;
    std::unique_ptr<SipClientThread> thread = std::make_unique<SipClientThread>(); // last: joined first

    explicit ClientRun(const std::string& program, bool viaWindowThread = true) {
        thread->clientProgram = program;
        // Output reaches the callbacks through the receiver's thread, so lines arrive only while
        // that thread turns its event loop (see finish and testenv::spin).
        if (viaWindowThread) thread->receiver = &receiver;
        thread->logEvent = [this](const std::string& s) { logs.push_back(s); };
        thread->onOutput = [this](const std::string& s) {
            pieces.push_back(s);
            // Returning true takes the piece; returning false makes the thread hand the same
            // output over again.
            return true;
        };
    }
    // Returns whether the thread ended within ms. The extra 50 ms of spinning lets lines already
    // posted to the receiver arrive before the caller reads pieces or logs.
    bool finish(int ms = 8000) {
        const bool ended = testenv::waitUntil([&] { return thread->ended(); }, ms);
        testenv::spin(50); // the last posted lines
        return ended;
    }
    bool logged(const std::string& line) const {
        // The thread prefixes each of its log lines with "LINPHONE_THREAD: ".
        return std::find(logs.begin(), logs.end(), "LINPHONE_THREAD: " + line) != logs.end();
    }
};

} // namespace

TEST(SipClientThread, HandsOverEachNewPieceUnchangedIncludingTheLastOne) {
    // The 0.7 s pauses put each printf into its own output step. "read x" consumes the empty line
    // the thread writes first.
    ClientRun r(
        script("read x; printf Rea; sleep 0.7; printf dy; sleep 0.7; printf 'one\\ntwo\\n'; echo err >&2; "
               "sleep 0.7; printf last"));
    r.thread->start();
    ASSERT_TRUE(r.finish());
    // "Ready" split over two steps stays split; lines written within one step stay together
    // (standard error joins them, possibly one step later); what came just before the end is
    // still handed over.
    ASSERT_GE(r.pieces.size(), 4u);
    EXPECT_EQ(r.pieces[0], "Rea");
    EXPECT_EQ(r.pieces[1], "dy");
    // Only the start is checked, because standard error may join this piece or arrive in the next
    // one.
    EXPECT_EQ(r.pieces[2].substr(0, 8), "one\ntwo\n");
    std::string middle;
    for (size_t i = 2; i + 1 < r.pieces.size(); ++i)
        middle += r.pieces[i];
    EXPECT_EQ(middle, "one\ntwo\nerr\n");
    EXPECT_EQ(r.pieces.back(), "last");
    // Counts every character handed over: "Rea" 3, plus "dy" 2, plus "one\ntwo\nerr\n" 12, plus
    // "last" 4, gives 21.
    EXPECT_EQ(r.thread->lastPosition(), 3u + 2u + 12u + 4u);
    // The empty first line sent to the client is logged as ">>>" followed by CRLF.
    EXPECT_TRUE(r.logged(">>>\r\n"));
    EXPECT_TRUE(r.logged("starting linphonec "));
    EXPECT_TRUE(r.logged("Rea"));
    EXPECT_TRUE(r.logged("MESSAGE: linhonec.exe process ends. "));
    EXPECT_EQ(r.logs.back(), "LINPHONE_THREAD: MESSAGE: linhonec.exe process ends. ");
}

TEST(SipClientThread, CommandsReachTheClientWithCrLfAndPasswordsAreMaskedInTheLog) {
    const std::string out = testenv::makeTempDir("got") + "/stdin";
    ClientRun r(
        script("head -c 43 > " + out + "; printf 'register sip:1@h p sec'; sleep 0.7; printf 'ret\\nok\\n'"));
    r.thread->start();
    r.thread->writeLine("answer");
    r.thread->writeLine("register sip:1@h p secret");
    r.thread->writeLine("quit");
    ASSERT_TRUE(r.finish());
    EXPECT_EQ(testenv::readFile(out), "\r\nanswer\r\nregister sip:1@h p secret\r\nquit\r\n");
    EXPECT_TRUE(r.logged(">>>answer\r\n"));
    // The last word of a register command is replaced by as many asterisks as it has letters, six
    // for "secret".
    EXPECT_TRUE(r.logged(">>>register sip:1@h p ******\r\n"));
    // The masking follows the password across output pieces: "sec" is logged as "***", and "ret"
    // in the next piece as "***" too.
    EXPECT_TRUE(r.logged("register sip:1@h p ***"));
    EXPECT_TRUE(r.logged("***\nok\n"));
    for (const auto& l : r.logs)
        EXPECT_EQ(l.find("secret"), std::string::npos) << l;
    // The handed-over output itself is unchanged.
    EXPECT_EQ(r.pieces.front(), "register sip:1@h p sec");
}

TEST(SipClientThread, FailedEvaluationHandsTheSameOutputOverAgain) {
    ClientRun r(script("printf abc; sleep 0.7; printf def"));
    int calls = 0;
    r.thread->onOutput = [&](const std::string& s) {
        // The first piece is refused once; the thread logs an error and hands it over again, so
        // nothing is lost or doubled in "abcdef".
        if (calls++ == 0) return false; // not taken
        r.pieces.push_back(s);
        return true;
    };
    r.thread->start();
    ASSERT_TRUE(r.finish());
    EXPECT_TRUE(r.logged("error 3751122: TForm1.ResponseTimerTimer."));
    ASSERT_FALSE(r.pieces.empty());
    EXPECT_EQ(r.pieces.front().substr(0, 3), "abc");
    std::string all;
    for (const auto& p : r.pieces)
        all += p;
    EXPECT_EQ(all, "abcdef");
}

TEST(SipClientThread, MissingClientIsLogged) {
    // No such file exists, so the client cannot be started at all.
    ClientRun r("/no/such/linphonec");
    r.thread->start();
    ASSERT_TRUE(r.finish());
    EXPECT_TRUE(r.logged("error 344: run  linphonec.exe,  method TForm1.LinphoneInitializationTimerTimer"));
    EXPECT_TRUE(r.logged("MESSAGE: linhonec.exe process ends. "));
    EXPECT_TRUE(r.pieces.empty());
}

TEST(SipClientThread, WaitsForTheWindowThreadButNeverPastAStop) {
    // The receiver is set, but the loop below only sleeps and never spins, so the first piece can
    // never be delivered and the thread waits on it.
    ClientRun r(script("echo hello; sleep 0.3"));
    r.thread->start();
    // The window thread does not serve: the client thread waits with its piece.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_FALSE(r.thread->ended());
    r.thread->requestStop();
    EXPECT_TRUE(r.thread->waitEnded(std::chrono::seconds(5)));
    EXPECT_TRUE(r.thread->ended());
    testenv::spin(100);
    EXPECT_TRUE(r.pieces.empty()); // nothing is delivered after the stop
    // At most one log line got through; nothing more arrives after the stop.
    EXPECT_TRUE(r.logs.size() <= 1u);
}

TEST(SipClientThread, AStopEndsTheRunAndTheClientWithIt) {
    // exec replaces the shell, so the client pid is the sleeping process itself.
    ClientRun r(script("exec sleep 30"));
    r.thread->start();
    ASSERT_TRUE(testenv::waitUntil([&] { return r.thread->clientPid() != 0; }));
    const pid_t client = r.thread->clientPid();
    r.thread->requestStop();
    EXPECT_TRUE(r.thread->waitEnded(std::chrono::seconds(5)));
    EXPECT_TRUE(r.thread->ended());
    EXPECT_EQ(r.thread->clientPid(), 0);
    // Signal 0 only probes; it still succeeds on an unreaped child, so failure shows the process
    // is both dead and reaped.
    EXPECT_NE(::kill(client, 0), 0) << "killed and reaped";
}

TEST(SipClientThread, WritingNeverBlocksWhenTheClientDoesNotRead) {
    // The size is 300 lines of 1000 characters plus CRLF (300600), plus the first empty line (2).
    // head reads exactly that much before "done" is printed.
    ClientRun r(script("sleep 1; head -c 300602 > /dev/null; echo done"));
    r.thread->start();
    const std::string line(1000, 'x');
    for (int i = 0; i < 300; ++i)
        r.thread->writeLine(line); // far more than a pipe holds
    r.logs.clear();
    ASSERT_TRUE(r.finish());
    // The rest went in from the output steps once the client read.
    EXPECT_EQ(r.pieces.back(), "done\n");
}
