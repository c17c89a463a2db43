/*
 * Finds which program holds local UDP port 5060. portOwnerLookup reads the listing of the ss tool.
 * udpPortHolders instead matches the socket inodes from /proc/net/udp and udp6 to process
 * descriptors. PortCheck runs its lookup function on a worker thread and, unless quiet, tries
 * again after a wait. It posts the owner back to its own thread and emits logLine and blocked at
 * most once per object, because reported_ is never cleared. checking_ keeps two checks from
 * overlapping.
 */
#include "sip/PortCheck.h"

#include "common/SystemUtils.h"
#include "platform/Dispatch.h"
#include "sip/SipTexts.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <pwd.h>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

std::string portOwnerLookup() {
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/YOXXXXXXX";
    int fd = ::mkstemp(path.data());
    if (fd < 0) return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fd, 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"ss", "-H", "-uanp", nullptr};
    pid_t pid = 0;
    // The spawned ss writes its standard output into the temporary file and its errors to
    // /dev/null. posix_spawnp looks the name up on PATH.
    const int rc = ::posix_spawnp(&pid, "ss", &fa, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fd);
    std::string listing;
    if (rc == 0) {
        // The listing has a second to appear, as the check has always allowed.
        for (int i = 0; i < 100; ++i) {
            int status = 0;
            const pid_t w = ::waitpid(pid, &status, WNOHANG);
            // The wait stops once the child is reaped, or on a waitpid error other than an
            // interrupt.
            if (w == pid || (w < 0 && errno != EINTR)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // After 100 polls of 10 ms the child is killed and reaped. The file is read anyway, so
            // partial output is still parsed.
            if (i == 99) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
            }
        }
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
                listing.append(buf, n);
            std::fclose(f);
        }
    }
    ::unlink(path.c_str());
    // The listing tool itself shows up beside a socket it inherited.
    for (pid_t owner : parsePortOwnerPids(listing, 5060)) {
        if (owner == pid) continue;
        std::string name = processNameByPid(owner);
        // The first owner whose process name can still be read wins. If the spawn failed, the
        // listing is empty and nothing is returned.
        if (!name.empty()) return name;
    }
    return {};
}

namespace {

std::string readWhole(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string userName(uid_t uid) {
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buf[4096];
    if (::getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found && found->pw_name)
        return found->pw_name;
    // With no passwd entry, uid 1001 is shown as "1001".
    return std::to_string(uid);
}

// The first process (by id) with a descriptor on one of the sockets.
std::map<unsigned long, pid_t> socketOwners(const std::set<unsigned long>& inodes) {
    std::map<unsigned long, pid_t> owners;
    DIR* proc = ::opendir("/proc");
    if (!proc) return owners;
    while (dirent* e = ::readdir(proc)) {
        char* stop = nullptr;
        const long pid = std::strtol(e->d_name, &stop, 10);
        // Skips any /proc entry that is not entirely a positive number.
        if (*stop || pid <= 0) continue;
        const std::string fdDir = std::string("/proc/") + e->d_name + "/fd";
        DIR* fds = ::opendir(fdDir.c_str()); // another user's process: not readable, passed over
        if (!fds) continue;
        while (dirent* f = ::readdir(fds)) {
            if (f->d_name[0] == '.') continue;
            char link[64];
            const ssize_t n = ::readlinkat(::dirfd(fds), f->d_name, link, sizeof link - 1);
            // A link of nine bytes or fewer cannot hold "socket:[" and a number in brackets.
            if (n <= 9) continue;
            link[n] = 0;
            unsigned long inode = 0;
            if (std::sscanf(link, "socket:[%lu]", &inode) != 1 || !inodes.count(inode)) continue;
            auto [it, fresh] = owners.emplace(inode, static_cast<pid_t>(pid));
            // When several processes share one socket, the lowest pid is kept, e.g. 450 over 900.
            if (!fresh && it->second > pid) it->second = static_cast<pid_t>(pid);
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    return owners;
}

} // namespace

std::vector<PortHolder> udpPortHolders(int port) {
    // IPv4 and IPv6 sockets are merged into one list.
    std::vector<UdpSocketEntry> sockets = parseUdpTable(readWhole("/proc/net/udp"), port);
    for (const auto& s : parseUdpTable(readWhole("/proc/net/udp6"), port))
        sockets.push_back(s);
    std::vector<PortHolder> out;
    if (sockets.empty()) return out;
    std::set<unsigned long> inodes;
    for (const auto& s : sockets)
        inodes.insert(s.inode);
    const auto owners = socketOwners(inodes);
    std::set<std::pair<uid_t, pid_t>> seen;
    for (const auto& s : sockets) {
        PortHolder h;
        h.uid = s.uid;
        h.user = userName(s.uid);
        if (const auto it = owners.find(s.inode); it != owners.end()) {
            h.pid = it->second;
            h.program = processNameByPid(h.pid);
            // A name lookup that fails means the process is gone, so only the user is reported.
            if (h.program.empty()) h.pid = 0; // ended meanwhile
        }
        // A socket with the same user and pid as an earlier one, e.g. the IPv6 twin of an IPv4
        // socket, is listed once.
        if (seen.insert({h.uid, h.pid}).second) out.push_back(std::move(h));
    }
    return out;
}

std::string describePortHolder(const PortHolder& holder) {
    // An unnamed holder of user 1001 reads "Unknown (user 1001)".
    return (holder.program.empty() ? std::string("Unknown") : holder.program) + " (user " + holder.user + ")";
}

PortCheck::PortCheck(QObject* parent) : QObject(parent) {}

PortCheck::~PortCheck() {
    platform::retire(std::move(look_));
}

void PortCheck::setMessageTexts(const std::string& before, const std::string& after) {
    messageBefore_ = before;
    messageAfter_ = after;
}

void PortCheck::report(const std::string& owner) {
    // A holder is reported only once, and check refuses to start after that.
    if (reported_) return;
    reported_ = true;
    const std::string name = owner.empty() ? "Unknown" : owner;
    emit logLine(siplog::portBlocked(name));
    emit blocked(messageBefore_ + name + messageAfter_);
}

void PortCheck::check(bool quiet) {
    // A call while a lookup is running, or after a report, does nothing.
    if (reported_ || checking_) return;
    checking_ = true;
    platform::retire(std::move(look_));
    look_ = std::make_unique<platform::Worker>();
    platform::Receiver back(this);
    // The lookup function and wait are copied into the worker, so changing them later does not
    // affect this run.
    look_->start([this, back, quiet, find = lookup, waitMs = retryWaitMs](std::stop_token stop) {
        std::string owner;
        try {
            if (find) owner = find();
            // When not quiet, an unknown owner is looked up at most three more times, each after
            // waitMs. A waitMs of 1000 adds up to 3 s.
            for (int look = 1; !quiet && owner.empty() && look < 4; ++look) {
                if (!platform::sleepFor(stop, waitMs)) return;
                if (find) owner = find();
            }
        } catch (...) {
            // The worker's outer edge: the holder stays unknown.
            owner.clear();
            // A throwing lookup is logged and still ends in checked with an empty owner.
            back.post([this] { emit logLine(std::string(siplog::PortLookupFailed)); });
        }
        // checked runs on this object's thread through the receiver, not on the worker.
        back.post([this, owner, quiet] { checked(owner, quiet); });
    });
}

void PortCheck::checked(const std::string& owner, bool quiet) {
    // Clearing this lets the next check start, also when this check reports nothing.
    checking_ = false;
    if (owner == "linphonec") return; // the desk's own client
    // A quiet check with no owner found stays silent, so a later check can try again.
    if (quiet && owner.empty()) return;
    report(owner);
}
