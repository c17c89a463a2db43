/*
 * Works out the desk's folders from the XDG environment variables and HOME, and creates files and
 * directory trees through stat, mkdir, open and chmod. The three folder getters fall back to a
 * path under HOME and return empty text when HOME is unset too. Trailing slashes are stripped so
 * callers can append "/name". createPrivateFile leans on createDirectories: when a new file's
 * parent folder is missing, that folder is rebuilt owner-only and the open is tried once more.
 */
#include "platform/Folders.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// An empty variable counts as unset, so HOME= behaves like no HOME at all.
std::string envOrEmpty(const char* name) {
    const char* v = std::getenv(name);
    return (v && *v) ? std::string(v) : std::string();
}

// A lone "/" is kept: "/a//" becomes "/a", while "/" stays "/".
std::string stripTrailingSlashes(std::string p) {
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p;
}

std::string home() {
    return stripTrailingSlashes(envOrEmpty("HOME"));
}

// Reads XDG_DOCUMENTS_DIR="$HOME/..." from user-dirs.dirs; empty when absent.
std::string xdgDocumentsFromUserDirs() {
    // user-dirs.dirs is looked for in the config folder, so XDG_CONFIG_HOME moves it too.
    std::string configHome = userAppDataFolder();
    if (configHome.empty()) return {};
    std::ifstream in(configHome + "/user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        // The first line that starts with the key decides, even when its value is rejected below.
        if (line.rfind("XDG_DOCUMENTS_DIR=", 0) != 0) continue;
        // Example: XDG_DOCUMENTS_DIR="$HOME/Docs" loses its quotes, and with HOME=/home/a it
        // becomes /home/a/Docs.
        std::string v = line.substr(18);
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        if (v.rfind("$HOME", 0) == 0) {
            if (home().empty()) return {};
            v = home() + v.substr(5);
        }
        // A relative or empty value is refused, and the caller then falls back to ~/Documents.
        if (v.empty() || v.front() != '/') return {};
        return stripTrailingSlashes(v);
    }
    return {};
}

} // namespace

std::string executableFolder() {
    char buf[4096];
    // readlink does not end the text with a NUL, so only the n bytes it reports are used; one byte
    // of the buffer is held back.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string exe(buf, static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    if (slash == std::string::npos) return {};
    // A program directly under / gives "/" rather than empty text.
    return slash == 0 ? std::string("/") : exe.substr(0, slash);
}

std::string installedAssetsFolder(const std::string& currentFolder, const std::string& programFolder,
                                  const std::string& marker) {
    // A current folder that already holds the marker needs no change. Otherwise a programFolder of
    // /usr/bin leads to /usr/bin/../share/<name>, which is used only if it holds the marker.
    if (!currentFolder.empty() && fileExists(currentFolder + "/" + marker)) return {};
    if (programFolder.empty()) return {};
    const std::string folder = stripTrailingSlashes(programFolder) + "/../share/velnora-manager";
    return fileExists(folder + "/" + marker) ? folder : std::string();
}

std::string commonAppDataFolder() {
    std::string v = envOrEmpty("XDG_DATA_HOME");
    // A relative XDG value is ignored, as the XDG rules ask.
    if (!v.empty() && v.front() == '/') return stripTrailingSlashes(v);
    std::string h = home();
    return h.empty() ? std::string() : h + "/.local/share";
}

std::string ensureCommonAppDataFolder() {
    std::string folder = commonAppDataFolder();
    // The path is returned even when creating it failed.
    if (!folder.empty()) createDirectories(folder, 0700);
    return folder;
}

std::string userAppDataFolder() {
    std::string v = envOrEmpty("XDG_CONFIG_HOME");
    if (!v.empty() && v.front() == '/') return stripTrailingSlashes(v);
    std::string h = home();
    return h.empty() ? std::string() : h + "/.config";
}

std::string commonDocumentsFolder() {
    std::string v = xdgDocumentsFromUserDirs();
    if (!v.empty()) return v;
    std::string h = home();
    return h.empty() ? std::string() : h + "/Documents";
}

bool directoryExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int createPrivateFile(const std::string& path) {
    constexpr int Flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
    int fd = ::open(path.c_str(), Flags, 0600);
    // O_EXCL makes an existing name fail with EEXIST instead of opening it. Only ENOENT, a missing
    // parent folder, leads to a second try.
    if (fd >= 0 || errno != ENOENT) return fd;
    const size_t slash = path.rfind('/');
    // A path with no folder part, or one directly under /, has no parent to make, so the caller
    // sees ENOENT as if from the first open.
    if (slash == std::string::npos || slash == 0 || !createDirectories(path.substr(0, slash), 0700)) {
        errno = ENOENT;
        return -1;
    }
    return ::open(path.c_str(), Flags, 0600);
}

bool writeAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        // An interrupted write is retried. A write of zero bytes counts as failure, which keeps
        // the loop from spinning.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool createDirectory(const std::string& path, unsigned mode) {
    if (path.empty()) return false;
    if (::mkdir(path.c_str(), mode) == 0) return true;
    // EEXIST alone is not enough: a file with that name must not count as the directory.
    return errno == EEXIST && directoryExists(path);
}

std::optional<unsigned> narrowToOwner(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    // Example: a mode of 0755 is narrowed to 0700 and 0755 is returned; a mode of 0700 returns
    // nothing, without calling chmod. The special bits above the owner's are kept.
    const unsigned mode = st.st_mode & 07777;
    if ((mode & 077) == 0) return std::nullopt;
    if (::chmod(path.c_str(), mode & 07700) != 0) return std::nullopt;
    return mode;
}

bool createDirectories(const std::string& path, unsigned mode) {
    if (path.empty()) return false;
    if (directoryExists(path)) return true;
    // Each prefix that ends before a slash is made in turn. For /a/b/c that is /a, then /a/b, and
    // /a/b/c itself after the loop. Starting at 1 skips the root, and every level created gets the
    // same mode.
    for (size_t pos = 1; pos < path.size(); ++pos) {
        if (path[pos] != '/') continue;
        std::string part = path.substr(0, pos);
        if (!directoryExists(part) && !createDirectory(part, mode)) return false;
    }
    return createDirectory(path, mode);
}

} // namespace platform
