/*
 * Starts the Python SMTP script as a child process with piped stdin and stdout, waits for it to
 * print "PORT n", and then reads back the files it writes into a temp folder. When pipes, spawn or
 * the port line fail, port_ stays 0 and running() reports false. The destructor closes the child's
 * stdin so it ends, and kills it if it has not exited after about five seconds. messages() and
 * events() see only what the child has written by the time they are called.
 */
#include "SmtpTestServer.h"

#include "support/TestEnv.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

SmtpTestServer::SmtpTestServer(const Options& o) : dir_(testenv::makeTempDir("smtp")) {
    const std::string script = std::string(VN_SOURCE_DIR) + "/tests/app/smtp_server.py";
    std::vector<std::string> args = {"/usr/bin/python3", script, dir_,         "--mode",  o.mode,
                                     "--user",           o.user, "--password", o.password};
    // TLS arguments are added only when certFile is set; keyFile is passed as it stands, even if
    // empty.
    if (!o.certFile.empty()) args.insert(args.end(), {"--tls", o.certFile, o.keyFile});
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int in[2], out[2];
    // On failure pid_ stays -1 and port_ stays 0.
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    // The dup2 copies on fds 0 and 1 lose O_CLOEXEC, so only they reach the script; the original
    // pipe ends close on exec.
    if (::posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    // Holding the write end open keeps the child running; closing it gives the child end of input.
    stdin_ = in[1];

    // The server says its port once it accepts connections.
    std::string line;
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        // Each byte gets up to 30000 ms; a timeout, poll error or failed spawn ends the loop with
        // port_ still 0.
        if (pid_ < 0 || ::poll(&p, 1, 30000) <= 0) break;
        char c;
        if (::read(out[0], &c, 1) != 1) break;
        if (c != '\n') {
            line += c;
            continue;
        }
        // Only the first full line counts: "PORT 2525" gives 2525, and any other line stops the
        // loop too.
        if (line.rfind("PORT ", 0) == 0) port_ = static_cast<uint16_t>(std::stoi(line.substr(5)));
        break;
    }
    ::close(out[0]);
    if (!port_)
        std::fprintf(stderr, "the SMTP test server did not come up (last output: %s)\n", line.c_str());
}

SmtpTestServer::~SmtpTestServer() {
    if (stdin_ >= 0) ::close(stdin_); // the server ends when its input closes
    if (pid_ <= 0) return;
    // 500 tries of 10 ms give about five seconds before SIGKILL.
    for (int i = 0; i < 500; ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        ::usleep(10000);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

std::vector<QJsonObject> SmtpTestServer::messages() const {
    std::vector<QJsonObject> all;
    // Files are numbered from 1 with no gaps, so a missing msg-3 hides msg-4 and later.
    for (int n = 1;; ++n) {
        const std::string path = dir_ + "/msg-" + std::to_string(n) + ".json";
        if (!std::filesystem::exists(path)) break;
        all.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(testenv::readFile(path))).object());
    }
    return all;
}

std::vector<std::string> SmtpTestServer::events() const {
    std::vector<std::string> lines;
    const std::string path = dir_ + "/events.txt";
    if (!std::filesystem::exists(path)) return lines;
    const std::string all = testenv::readFile(path);
    size_t at = 0;
    // A last line without a newline is not returned.
    for (size_t e; (e = all.find('\n', at)) != std::string::npos; at = e + 1)
        lines.push_back(all.substr(at, e - at));
    return lines;
}

size_t SmtpTestServer::countEvents(const std::string& prefix) const {
    size_t n = 0;
    for (const auto& line : events())
        n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

std::string writeLogMailIni(const std::string& host, uint16_t port, const std::string& folder) {
    // An empty folder gets a fresh temp dir; the file uses CRLF line ends.
    const std::string path = (folder.empty() ? testenv::makeTempDir("ini") : folder) + "/VELNORA_Manager.ini";
    testenv::writeFile(path, "[global]\r\nSIPmode=0\r\n\r\n[LogMail]\r\nHost=" + host +
                                 "\r\nPort=" + std::to_string(port) + "\r\n");
    return path;
}

std::string partBytes(const QJsonObject& part) {
    return QByteArray::fromBase64(part["data_b64"].toString().toLatin1()).toStdString();
}
