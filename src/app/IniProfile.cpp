/*
 * Keeps a settings profile as a list of parsed lines, so that a write changes only the lines it
 * touches. loadFile reads the raw bytes, loadText drops marks or decodes UTF-16 and splits the
 * text into lines, and parseLine sorts each line into section header, key or other. findKey is the
 * one lookup that value and writeString both go through. text and saveFile put the lines back with
 * CR LF, saveFile through a temporary file and a rename, while writeTarget and narrowToOwner
 * resolve links and tighten permissions on their own.
 */
#include "app/IniProfile.h"

#include "app/EightBitText.h"
#include "platform/Folders.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Only A to Z are folded, so 8-bit letters must match byte for byte: "Ä" and "ä" are different
// names.
bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

} // namespace

// The sign comes before the base prefix, so "-$10" is -16 but "$-10" is rejected; a lone sign or
// prefix ("-", "$", "0x") and empty text all leave nothing and give nullopt.
std::optional<int32_t> parseIniInteger(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    if (!s.empty() && s.front() == '$') {
        base = 16;
        s.remove_prefix(1);
    } else if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty()) return std::nullopt;
    int64_t v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        // v is an int64 checked after every digit, so a long run of digits stops before it can
        // overflow; decimal may reach 2147483648 only so that -2147483648 passes.
        v = v * base + d;
        // Hexadecimal may name the full 32-bit pattern (e.g. $FFFFFFFF is -1).
        if (v > (base == 16 ? int64_t{0xFFFFFFFF} : int64_t{0x80000000})) return std::nullopt;
    }
    // Hex above 0x7FFFFFFF is read as the two's-complement pattern, so $80000000 becomes
    // -2147483648; the sign applies afterwards, so -$FFFFFFFF gives 1.
    if (base == 16 && v > 0x7FFFFFFF) v -= int64_t{1} << 32;
    if (negative) v = -v;
    // Catches +2147483648, which passed the digit check only for the sake of its negative.
    if (v > INT32_MAX || v < INT32_MIN) return std::nullopt;
    return static_cast<int32_t>(v);
}

bool isNumber(std::string_view text) {
    return parseIniInteger(text).has_value();
}

// A line that starts with '[' is a header only when a ']' follows: the name is the trimmed text
// between them, and anything after ']' is ignored. Any other line is a key when it is not blank,
// does not start with ';' and holds '='. Its key is the trimmed text before the first '=', which
// may be empty.
IniProfile::Line IniProfile::parseLine(std::string raw) {
    Line l;
    l.raw = std::move(raw);
    std::string_view t = trim(l.raw);
    if (!t.empty() && t.front() == '[') {
        auto close = t.find(']');
        if (close != std::string_view::npos) {
            l.isSection = true;
            l.section = std::string(trim(t.substr(1, close - 1)));
        }
        // A '[' without ']' is neither header nor key, so the lines after it stay in the section
        // above.
        return l;
    }
    if (t.empty() || t.front() == ';') return l;
    auto eq = t.find('=');
    if (eq == std::string_view::npos) return l;
    l.isKey = true;
    l.key = std::string(trim(t.substr(0, eq)));
    return l;
}

void IniProfile::loadText(std::string_view text) {
    lines_.clear();
    // A Windows editor may put a byte-order mark first, or save as UTF-16.
    std::string decoded;
    // The loop repeats, so a mark found inside decoded UTF-16 is skipped too. The decode goes into
    // next first because text may still view decoded from an earlier pass, and decoded lives
    // outside the loop because text views it afterwards.
    for (;;) {
        if (text.substr(0, 3) == "\xEF\xBB\xBF") {
            text.remove_prefix(3);
        } else if (text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF") {
            // The flag tells the decoder whether the mark came as FE FF (big-endian order) rather
            // than FF FE.
            std::string next = eightbit::utf16ToUtf8(text.substr(2), text[0] == '\xFE');
            decoded = std::move(next);
            text = decoded;
        } else {
            break;
        }
    }
    size_t start = 0;
    while (start < text.size()) {
        // CR LF, a lone CR and a lone LF each end one line, so "a\r\nb\rc" gives three lines; a
        // blank line between two ends is kept.
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        lines_.push_back(parseLine(std::string(text.substr(start, end - start))));
        // At the end of the text substr gives nothing, so start moves one past the size and the
        // loop stops; a final line end therefore adds no empty line.
        start = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
    }
}

// The lines are cleared first, so every failure below leaves the profile empty.
bool IniProfile::loadFile(const std::string& path, int* error) {
    lines_.clear();
    auto fail = [error](int err) {
        if (error) *error = err;
        return false;
    };
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail(errno);
    // The type is checked before open, so a folder, FIFO or device is never opened; these report
    // EISDIR or EINVAL.
    if (S_ISDIR(st.st_mode)) return fail(EISDIR);
    if (!S_ISREG(st.st_mode)) return fail(EINVAL);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(errno);
    std::string text;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // An interrupted read is retried; any other error is taken from errno before close can
        // change it.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            return fail(err);
        }
        if (n == 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    loadText(text);
    if (error) *error = 0;
    return true;
}

// Every header whose name matches, case ignored, switches the scan into the section, so a section
// split over several headers is searched as one and the first matching key wins. sectionEnd first
// points after the first matching header, then moves past each later non-blank line of any
// matching part, comments included.
int IniProfile::findKey(std::string_view section, std::string_view key, int* sectionEnd) const {
    bool inSection = false;
    if (sectionEnd) *sectionEnd = -1;
    for (size_t i = 0; i < lines_.size(); ++i) {
        const Line& l = lines_[i];
        if (l.isSection) {
            inSection = equalsNoCase(l.section, section);
            if (inSection && sectionEnd && *sectionEnd < 0) *sectionEnd = static_cast<int>(i) + 1;
            continue;
        }
        if (!inSection) continue;
        if (sectionEnd && !trim(l.raw).empty()) *sectionEnd = static_cast<int>(i) + 1;
        if (l.isKey && equalsNoCase(l.key, key)) return static_cast<int>(i);
    }
    return -1;
}

std::optional<std::string> IniProfile::value(std::string_view section, std::string_view key) const {
    int i = findKey(section, key, nullptr);
    if (i < 0) return std::nullopt;
    std::string_view t = trim(lines_[static_cast<size_t>(i)].raw);
    // A key line always holds '=', so find cannot miss; the value is everything after the first
    // '=', trimmed, so "a = b=c" reads as "b=c".
    return std::string(trim(t.substr(t.find('=') + 1)));
}

std::string IniProfile::readString(std::string_view section, std::string_view key,
                                   const std::string& def) const {
    return value(section, key).value_or(def);
}

int32_t IniProfile::readInteger(std::string_view section, std::string_view key, int32_t def) const {
    auto v = value(section, key);
    if (!v) return def;
    return parseIniInteger(*v).value_or(def);
}

bool IniProfile::readBool(std::string_view section, std::string_view key, bool def) const {
    // def becomes 1 or 0, so a missing or non-numeric value returns def itself, while "2" or "-1"
    // read true.
    return readInteger(section, key, def ? 1 : 0) != 0;
}

// The line is built from key and value exactly as given, so a replaced line loses its old spacing
// and the old spelling of its key.
void IniProfile::writeString(std::string_view section, std::string_view key, std::string_view value) {
    std::string raw(key);
    raw.push_back('=');
    raw.append(value);
    int sectionEnd = -1;
    int i = findKey(section, key, &sectionEnd);
    if (i >= 0) {
        lines_[static_cast<size_t>(i)] = parseLine(raw);
        return;
    }
    if (sectionEnd >= 0) {
        // Inserting after the last non-blank line keeps the blank lines that separate the section
        // from the next one below the new key: for "[A]", "x=1", "", "[B]", key y goes in at index
        // 2.
        lines_.insert(lines_.begin() + sectionEnd, parseLine(raw));
        return;
    }
    // A blank line separates the new section from the text above it, unless the profile is empty
    // or already ends blank.
    if (!lines_.empty() && !trim(lines_.back().raw).empty()) lines_.push_back(parseLine(""));
    std::string header(1, '[');
    header.append(section).push_back(']');
    lines_.push_back(parseLine(std::move(header)));
    lines_.push_back(parseLine(raw));
}

std::string IniProfile::text() const {
    std::string out;
    for (const Line& l : lines_)
        out += l.raw + "\r\n";
    return out;
}

std::string IniProfile::writeTarget(const std::string& path) {
    std::string p = path;
    // Follows at most 40 links; a longer chain returns the path where the walk stopped.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        // A path that does not exist or is not a link ends the walk, which is how a link to a
        // missing file names that file.
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        // st_size is the length of the link text, and one byte more lets a truncated read show up
        // as n reaching the size; a size of 0 falls back to 4096 bytes.
        std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4095) + 1, '\0');
        const ssize_t n = ::readlink(p.c_str(), link.data(), link.size());
        if (n <= 0 || static_cast<size_t>(n) >= link.size()) return p;
        link.resize(static_cast<size_t>(n));
        // A relative link is read from the link's own folder: /home/u/a.ini pointing to conf/a.ini
        // gives /home/u/conf/a.ini.
        if (link.front() != '/') {
            const size_t slash = p.rfind('/');
            link = (slash == std::string::npos ? std::string() : p.substr(0, slash + 1)) + link;
        }
        p = std::move(link);
    }
    return p; // a loop of links: the open below reports it
}

unsigned IniProfile::narrowToOwner(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    // Setuid, setgid and sticky bits count as wider too. For example 0644 becomes 0600 and 0644 is
    // returned, while 0400 stays as it is and 0 is returned, as it is when chmod fails.
    const unsigned mode = st.st_mode & 07777;
    if ((mode & ~0600u) == 0) return 0;
    if (::chmod(path.c_str(), mode & 0600u) != 0) return 0;
    return mode;
}

bool IniProfile::saveFile(const std::string& path, std::string* error, unsigned* widerMode) const {
    auto fail = [error](int err) {
        if (error) *error = std::strerror(err);
        return false;
    };
    if (widerMode) *widerMode = 0;
    const std::string target = writeTarget(path);
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        if (::access(target.c_str(), W_OK) != 0) return fail(errno); // a read-only file stays as it is
        if (widerMode && (st.st_mode & 07777 & ~0600u) != 0) *widerMode = st.st_mode & 07777;
    }
    // Beside the file, so that the rename below replaces it in one step.
    const std::string tmp = target + ".tmp";
    // O_NOFOLLOW makes the open fail when the temporary name is a link, so nothing is written
    // through one.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(errno);
    ::fchmod(fd, 0600);
    const std::string data = text();
    int err = 0;
    // errno is cleared so that a write failure which sets no errno reports EIO and not a leftover
    // value.
    errno = 0;
    if (!platform::writeAll(fd, data.data(), data.size())) err = errno ? errno : EIO;
    // The data reaches the disk before the rename replaces the old file; only the first error from
    // write, fsync, close or rename is kept.
    if (::fsync(fd) != 0 && !err) err = errno;
    if (::close(fd) != 0 && !err) err = errno;
    if (!err && ::rename(tmp.c_str(), target.c_str()) != 0) err = errno;
    if (!err) return true;
    ::unlink(tmp.c_str());
    if (widerMode) *widerMode = 0;
    return fail(err);
}
