/*
 * Builds the log e-mail from its parts. The account is the defaults overlaid with the settings'
 * mail keys, the log file is read once into a LogAttachment, and composeLogMail joins the headers,
 * the body lines and the attachment into one LogMailMessage. logStatusLine turns the attachment's
 * state into the body's last line, and mailDate gives the text of the Date header.
 */
#include "app/LogMail.h"

#include "app/SettingsFields.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A key that is present but empty keeps its default: an empty host or
// address would only turn into a failure that says nothing useful.
void override(const std::optional<std::string>& value, std::string& field) {
    if (value && !value->empty()) field = *value;
}

std::string baseName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Angle brackets typed around an address in the settings file are not part of it.
std::string bareAddress(std::string a) {
    // Only a matching pair is stripped: "<a@b>" gives "a@b", while "<a@b" stays as typed. The
    // headers add their own brackets, so stripping keeps them from doubling.
    if (a.size() >= 2 && a.front() == '<' && a.back() == '>') a = a.substr(1, a.size() - 2);
    return a;
}

} // namespace

LogMailAccount logMailAccountFrom(const MailSettings& mail) {
    LogMailAccount a;
    override(mail.host, a.Host);
    override(mail.user, a.User);
    override(mail.password, a.Password);
    override(mail.from, a.From);
    override(mail.to, a.To);
    // The port text follows the settings' integer rule, so "0x19" gives 25, while 0, 70000 or
    // plain words keep the default.
    if (mail.port) {
        if (auto port = parseIniInteger(*mail.port); port && *port >= 1 && *port <= 65535) a.Port = *port;
    }
    a.From = bareAddress(a.From);
    a.To = bareAddress(a.To);
    return a;
}

LogMailAccount logMailAccountFrom(const IniProfile& ini) {
    return logMailAccountFrom(mailSettingsFrom(ini));
}

LogMailAccount readLogMailAccount(const std::string& iniFileName) {
    IniProfile ini;
    // The result of the load is not checked: a failed load leaves the profile empty, so every
    // field keeps its default, as it does when an empty name skips the load.
    if (!iniFileName.empty()) ini.loadFile(iniFileName);
    return logMailAccountFrom(ini);
}

LogAttachment readLogAttachment(const std::string& path) {
    LogAttachment a;
    a.fileName = baseName(path);
    // Whether the file is there is decided by the one open that reads it, so
    // a log that appears or goes between a look and the read cannot be
    // reported one way and sent the other.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // ENOTDIR, where a folder in the path is a file, counts as absent like ENOENT; any other
        // open error is Unreadable with the system's text.
        if (errno == ENOENT || errno == ENOTDIR) {
            a.state = LogAttachment::State::NotFound;
        } else {
            a.state = LogAttachment::State::Unreadable;
            a.reason = std::strerror(errno);
        }
        return a;
    }
    std::string bytes;
    char buf[65536];
    for (;;) {
        // Interrupted reads are retried. A folder opens but fails on read, so it is reported
        // Unreadable.
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            bytes.append(buf, static_cast<size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            a.state = LogAttachment::State::Unreadable;
            a.reason = std::strerror(errno);
            ::close(fd);
            return a;
        }
    }
    ::close(fd);
    a.state = LogAttachment::State::Included;
    a.bytes = std::move(bytes);
    return a;
}

std::string logStatusLine(const LogAttachment& attachment) {
    switch (attachment.state) {
    case LogAttachment::State::Included: return "Included";
    case LogAttachment::State::NotFound: return "Log file not found";
    // Unreadable falls through to the line below, as would any value outside the enum.
    case LogAttachment::State::Unreadable: break;
    }
    return "Log file could not be read: " + attachment.reason;
}

std::vector<std::string> logMailBodyLines(std::string_view comment, std::string_view answer,
                                          std::string_view statusLine) {
    std::vector<std::string> lines;
    std::string line;
    bool open = false; // a line has begun and not yet ended
    // A CR followed by LF counts as one break because the LF is skipped: "a\r\nb\n" gives "a",
    // "b", while "a\n\nb" keeps an empty middle line.
    for (size_t i = 0; i < comment.size(); ++i) {
        const char c = comment[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(std::move(line));
            line.clear();
            open = false;
            if (c == '\r' && i + 1 < comment.size() && comment[i + 1] == '\n') ++i;
        } else {
            line += c;
            open = true;
        }
    }
    // Only text after the last break makes a line, so a closing break adds nothing and an empty
    // comment adds no lines.
    if (open) lines.push_back(std::move(line));

    lines.emplace_back(AnswerMarkerLine);
    std::string a(answer);
    // Each CR or LF becomes one blank, so a CR LF in the answer leaves two blanks.
    for (char& c : a)
        if (c == '\r' || c == '\n') c = ' ';
    lines.push_back(std::move(a));
    lines.emplace_back(LogMarkerLine);
    lines.emplace_back(statusLine);
    return lines;
}

LogMailMessage composeLogMail(const LogMailAccount& account, std::string_view comment,
                              std::string_view answer, LogAttachment attachment, const std::string& date) {
    LogMailMessage m;
    m.MailFrom = account.From;
    m.RcptTo = account.To;
    m.Headers = {
        "Date: " + date,
        "From: <" + account.From + ">",
        "To: <" + account.To + ">",
        std::string("Subject: ") + LogMailSubject,
    };
    const auto lines = logMailBodyLines(comment, answer, logStatusLine(attachment));
    // The lines are joined with CR LF between them and none after the last.
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) m.Text += "\r\n";
        m.Text += lines[i];
    }
    // The attachment is moved in only after its status line has been taken from it.
    m.Attachment = std::move(attachment);
    return m;
}

std::string mailDate(long long unixSeconds) {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const time_t t = static_cast<time_t>(unixSeconds);
    struct tm tm {};
    localtime_r(&t, &tm);
    // tm_gmtoff is in seconds east of UTC, as localtime_r fills it for that moment, so daylight
    // saving counts. For example -19800 s is -330 min, and 330/60 and 330%60 print -0530; UTC
    // prints +0000.
    const long offset = tm.tm_gmtoff / 60; // minutes east of UTC
    const long absOffset = offset < 0 ? -offset : offset;
    char buf[64];
    // The modulos keep the table indexes in range, and the names come from the tables, not from
    // the locale, so they stay English.
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", days[tm.tm_wday % 7],
                  tm.tm_mday, months[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  offset < 0 ? '-' : '+', absOffset / 60, absOffset % 60);
    return buf;
}
