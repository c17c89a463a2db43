/*
 * Reads process facts from /proc. listProcesses scans the numeric entries and records, for each,
 * the kernel name, the executable's file name and the first command-line word; entryMatches
 * compares any of the three with a wanted name, ignoring a-z case. Each single-process query reads
 * one /proc/PID file through readSmallFile. A process that ends between calls therefore yields
 * empty text or nothing rather than an error. terminateProcess sends SIGKILL, which the process
 * cannot catch.
 */
#include "platform/Processes.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

// With no slash the whole text is returned; a trailing slash gives empty text.
std::string baseName(const std::string& p) {
    auto pos = p.find_last_of('/');
    return pos == std::string::npos ? p : p.substr(pos + 1);
}

// A process's files can vanish between the open and the read: the read then
// fails (ESRCH), and a standard stream would throw from inside the iterator.
// Whatever can't be read counts as empty, which callers take as "gone".
std::string readSmallFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // A failed read throws away what was read before it, so a half-read file is never
            // taken as complete.
            if (n < 0) out.clear();
            break;
        }
    }
    ::close(fd);
    return out;
}

// Only ASCII a-z are changed. Other bytes, UTF-8 included, must match exactly, and the locale
// plays no part.
std::string upperAZ(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

} // namespace

std::vector<ProcessEntry> listProcesses() {
    std::vector<ProcessEntry> out;
    DIR* d = ::opendir("/proc");
    if (!d) return out;
    while (dirent* de = ::readdir(d)) {
        const char* n = de->d_name;
        // Only numeric names are processes; self, sys and the other entries are skipped.
        if (!std::isdigit(static_cast<unsigned char>(*n))) continue;
        ProcessEntry e;
        e.pid = static_cast<pid_t>(std::strtol(n, nullptr, 10));
        std::string base = std::string("/proc/") + n;
        e.comm = readSmallFile(base + "/comm");
        // comm ends in a newline, which is removed so it compares with bare names.
        if (!e.comm.empty() && e.comm.back() == '\n') e.comm.pop_back();
        if (e.comm.empty()) continue; // gone meanwhile
        char buf[4096];
        // The exe link may be unreadable, for a kernel thread or another user's process; exeName
        // then stays empty.
        ssize_t len = ::readlink((base + "/exe").c_str(), buf, sizeof buf - 1);
        if (len > 0) {
            std::string exe(buf, static_cast<size_t>(len));
            const std::string deleted = " (deleted)";
            // A binary that was replaced or removed reads as "/usr/bin/x (deleted)". The suffix is
            // dropped so the name still matches x.
            if (exe.size() > deleted.size() &&
                exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
                exe.resize(exe.size() - deleted.size());
            e.exeName = baseName(exe);
        }
        std::string cmd = readSmallFile(base + "/cmdline");
        // cmdline holds words separated by NUL, and only the first is kept. An empty cmdline gives
        // an empty argv0.
        e.argv0 = baseName(cmd.substr(0, cmd.find('\0')));
        out.push_back(std::move(e));
    }
    ::closedir(d);
    return out;
}

bool sameExecutableName(const std::string& a, const std::string& b) {
    return upperAZ(a) == upperAZ(b);
}

bool entryMatches(const ProcessEntry& e, const std::string& name) {
    if (name.empty()) return false;
    // comm is always tried. Since comm holds at most 15 characters, a longer name can match only
    // through exeName or argv0.
    return (!e.exeName.empty() && sameExecutableName(e.exeName, name)) ||
           (!e.argv0.empty() && sameExecutableName(e.argv0, name)) || sameExecutableName(e.comm, name);
}

std::string displayName(const ProcessEntry& e) {
    return e.exeName.empty() ? e.comm : e.exeName;
}

bool terminateProcess(pid_t pid) {
    // False for pid 0 or below, which kill would treat as a process group, and false when kill
    // itself fails.
    return pid > 0 && ::kill(pid, SIGKILL) == 0;
}

std::optional<std::string> processEnvironmentValue(pid_t pid, const std::string& name) {
    if (pid <= 0 || name.empty()) return std::nullopt;
    const std::string all = readSmallFile("/proc/" + std::to_string(pid) + "/environ");
    const std::string key = name + "=";
    // Entries are KEY=value, separated by NUL, and the first one starting with name= wins.
    // Example: "PATH=/bin\0HOME=/h" with HOME gives "/h". The "=" in the key keeps HOME from
    // matching HOMEDIR.
    for (size_t s = 0; s < all.size();) {
        size_t e = all.find('\0', s);
        if (e == std::string::npos) e = all.size();
        if (all.compare(s, key.size(), key) == 0) return all.substr(s + key.size(), e - s - key.size());
        s = e + 1;
    }
    return std::nullopt;
}

std::string processCurrentFolder(pid_t pid) {
    if (pid <= 0) return {};
    char buf[4096];
    const ssize_t len = ::readlink(("/proc/" + std::to_string(pid) + "/cwd").c_str(), buf, sizeof buf - 1);
    return len > 0 ? std::string(buf, static_cast<size_t>(len)) : std::string();
}

std::optional<uid_t> processRealUserId(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    const std::string status = readSmallFile("/proc/" + std::to_string(pid) + "/status");
    for (size_t at = 0; at < status.size();) {
        size_t end = status.find('\n', at);
        if (end == std::string::npos) end = status.size();
        const std::string line = status.substr(at, end - at);
        at = end + 1;
        // The Uid: line lists the real, effective, saved and filesystem ids. strtoul skips the tab
        // and reads the first of them, the real one.
        if (line.rfind("Uid:", 0) != 0) continue;
        char* stop = nullptr;
        const unsigned long uid = std::strtoul(line.c_str() + 4, &stop, 10);
        if (stop == line.c_str() + 4) return std::nullopt;
        return static_cast<uid_t>(uid);
    }
    return std::nullopt;
}

std::optional<pid_t> processParentId(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    const std::string stat = readSmallFile("/proc/" + std::to_string(pid) + "/stat");
    // After the name in brackets (which may hold anything): state, then the parent's id.
    const auto close = stat.rfind(')');
    // rfind is used because the name itself may contain ')'. Example: in "42 (a) b) S 1 ...",
    // close is the last ')', close+2 holds the state S and close+4 the parent's id, 1.
    if (close == std::string::npos || close + 4 >= stat.size()) return std::nullopt;
    char* stop = nullptr;
    const long parent = std::strtol(stat.c_str() + close + 4, &stop, 10);
    if (stop == stat.c_str() + close + 4 || parent < 0) return std::nullopt;
    return static_cast<pid_t>(parent);
}

bool processRunning(pid_t pid) {
    if (pid <= 0) return false;
    const std::string stat = readSmallFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return false; // gone
    // Z marks a zombie. A stat too short to hold the state counts as running.
    return !(close + 2 < stat.size() && stat[close + 2] == 'Z');
}

} // namespace platform
