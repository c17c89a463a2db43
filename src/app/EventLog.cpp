/*
 * Appends lines to the log file in the data folder. Each line holds the system-locale date, and
 * the time with any time-zone part removed from its format, then a tab, then the text in double
 * quotes with control characters escaped, ending in CRLF. A process-wide mutex serialises writing.
 * When a line would push the file past its limit, the file is renamed to the previous-log name and
 * a new one is begun. A test hook can lower that limit.
 */
#include "app/EventLog.h"

#include "platform/Folders.h"

#include <QDateTime>
#include <QLocale>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Zero means LogFileMaxBytes applies. The value is atomic because the setter does not take the
// write mutex.
std::atomic<std::uintmax_t> logFileMaxBytesForTest{0};

} // namespace

// Removes each run of 't' that stands outside quoted text. It also removes the brackets around
// such a run and one blank next to it, then trims the result.
std::string timeFormatWithoutZone(std::string_view format) {
    // Split into quoted texts, runs of the zone letter, blanks and single other
    // characters, so that a "t" inside quoted text is never taken for the zone.
    enum class Kind { Quoted, Zone, Blank, Other };
    struct Token {
        Kind kind;
        QString text;
    };
    const QString f = QString::fromUtf8(format.data(), static_cast<qsizetype>(format.size()));
    std::vector<Token> tokens;
    for (qsizetype i = 0; i < f.size();) {
        qsizetype j = i + 1;
        Kind kind = Kind::Other;
        // Runs to the closing quote; a doubled quote stays inside the token. A quote that is never
        // closed runs to the end of the format.
        if (f[i] == QLatin1Char('\'')) {
            kind = Kind::Quoted;
            while (j < f.size()) {
                if (f[j] != QLatin1Char('\'')) {
                    ++j;
                } else if (j + 1 < f.size() && f[j + 1] == QLatin1Char('\'')) {
                    j += 2; // a quote inside quoted text
                } else {
                    ++j;
                    break;
                }
            }
        } else if (f[i] == QLatin1Char('t')) {
            // Consecutive letters form one token; for example, "tttt" is removed as a whole.
            kind = Kind::Zone;
            while (j < f.size() && f[j] == QLatin1Char('t'))
                ++j;
        } else if (f[i].isSpace()) {
            kind = Kind::Blank;
        }
        tokens.push_back({kind, f.mid(i, j - i)});
        i = j;
    }
    // True only for an in-range single-character Other token equal to text.
    auto is = [&](qsizetype k, const char* text) {
        return k >= 0 && k < static_cast<qsizetype>(tokens.size()) &&
               tokens[static_cast<size_t>(k)].kind == Kind::Other &&
               tokens[static_cast<size_t>(k)].text == QLatin1String(text);
    };
    auto blank = [&](qsizetype k) {
        return k >= 0 && k < static_cast<qsizetype>(tokens.size()) &&
               tokens[static_cast<size_t>(k)].kind == Kind::Blank;
    };
    for (qsizetype k = 0; k < static_cast<qsizetype>(tokens.size()); ++k) {
        if (tokens[static_cast<size_t>(k)].kind != Kind::Zone) continue;
        qsizetype first = k, last = k;
        if ((is(k - 1, "(") && is(k + 1, ")")) || (is(k - 1, "[") && is(k + 1, "]"))) {
            --first;
            ++last;
        }
        // Only one blank goes, preferably the one before. For example, "h:mm:ss AP (t)" becomes
        // "h:mm:ss AP", and "t HH:mm" becomes "HH:mm".
        if (blank(first - 1))
            --first;
        else if (blank(last + 1))
            ++last;
        tokens.erase(tokens.begin() + first, tokens.begin() + last + 1);
        // After ++k, scanning resumes at the token that followed the removed range.
        k = first - 1;
    }
    QString out;
    for (const Token& t : tokens)
        out += t.text;
    return out.trimmed().toStdString();
}

std::string escapeControlCharacters(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    // Writes \x and two lowercase hex digits; for example, ESC (0x1b) becomes "\x1b".
    auto escape = [&](unsigned char c) {
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 0x0f];
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Tab, LF and CR pass through; other bytes below 0x20 and DEL are escaped.
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f) {
            escape(c);
        } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            // U+0080..U+009F: terminals act on these (0x9b is a CSI) as on ESC sequences.
            escape(c);
            // Both bytes are escaped and the second is consumed; for example, C2 9B becomes
            // "\xc2\x9b".
            escape(static_cast<unsigned char>(text[++i]));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void setLogFileMaxBytesForTest(std::uintmax_t bytes) {
    logFileMaxBytesForTest = bytes;
}

std::string logDateTimeText() {
    const QLocale locale = QLocale::system();
    const QDateTime now = QDateTime::currentDateTime();
    QString text = locale.toString(now.date(), QLocale::ShortFormat);
    // Exactly midnight shows the date alone.
    if (now.time() != QTime(0, 0)) {
        // The log never showed a time zone.
        const QString timeFormat = QString::fromStdString(
            timeFormatWithoutZone(locale.timeFormat(QLocale::LongFormat).toStdString()));
        text += QLatin1Char(' ') + locale.toString(now.time(), timeFormat);
    }
    return text.toStdString();
}

// Returns false on failure and, when failureText is given, sets it to the path plus the system's
// error text.
bool writeToLogFile(const std::string& folder, const std::string& text, std::string* failureText) {
    static std::mutex mutex;
    // The folder is joined directly to the file name, so it needs its trailing '/'.
    const std::string path = folder + LogFileName;
    int failure = 0;
    {
        // The clock is read under the lock too: the C library's time-zone set-up
        // is not safe to run from several threads at once.
        std::lock_guard lock(mutex);
        const std::string line = logDateTimeText() + "\t\"" + escapeControlCharacters(text) + "\"\r\n";
        const std::uintmax_t forTest = logFileMaxBytesForTest;
        const std::uintmax_t limit = forTest ? forTest : LogFileMaxBytes;
        // O_APPEND writes of one buffer also keep lines whole against other processes.
        constexpr int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC;
        int fd = ::open(path.c_str(), flags, 0644);
        struct stat st {};
        // Rotation happens only for a non-empty file, so a single line longer than the limit still
        // goes into a fresh file. If fstat fails, the file is not rotated.
        if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_size > 0 &&
            static_cast<std::uintmax_t>(st.st_size) + line.size() > limit) {
            // Full: it becomes the previous file (the one before that goes) and a new one starts.
            ::close(fd);
            ::rename(path.c_str(), (folder + PreviousLogFileName).c_str());
            fd = ::open(path.c_str(), flags, 0644);
        }
        if (fd < 0) {
            // Falls back to EIO so that a failure never reads as zero.
            failure = errno ? errno : EIO;
        } else {
            // Cleared so that a stale errno is not reported when writeAll fails without setting
            // it.
            errno = 0;
            bool ok = platform::writeAll(fd, line.data(), line.size());
            if (!ok) failure = errno ? errno : EIO;
            // A close error counts only when no write error was recorded before it.
            if (::close(fd) != 0 && !failure) failure = errno ? errno : EIO;
        }
    }
    // The message is built outside the lock.
    if (!failure) return true;
    if (failureText) *failureText = path + ": " + std::strerror(failure);
    return false;
}
