/*
 * Turns two text listings of UDP sockets into what the port check needs. parsePortOwnerPids reads
 * `ss` output and keeps the pid= values of the last line whose local address ends in ":<port>".
 * parseUdpTable reads a kernel UDP table and keeps the uid and inode of every socket whose hex
 * local port equals the port. Both split lines on '\n' and columns on runs of spaces, skip lines
 * that do not fit, and share no state.
 */
#include "sip/PortListing.h"

#include <string>

std::vector<pid_t> parsePortOwnerPids(std::string_view listing, int port) {
    // The colon keeps ports that only end in the same digits out: "*:15060" does not end in
    // ":5060".
    const std::string suffix = ":" + std::to_string(port);
    std::vector<pid_t> owners;
    size_t start = 0;
    while (start < listing.size()) {
        size_t end = listing.find('\n', start);
        if (end == std::string_view::npos) end = listing.size();
        std::string_view line = listing.substr(start, end - start);
        // After the last line, start passes the end and the loop stops, so a trailing newline adds
        // no empty line.
        start = end + 1;
        // Columns: state, recv-q, send-q, local address, peer address, process.
        size_t pos = 0;
        std::string_view local;
        for (int column = 0; column < 4; ++column) {
            pos = line.find_first_not_of(' ', pos);
            if (pos == std::string_view::npos) break;
            size_t stop = line.find(' ', pos);
            if (stop == std::string_view::npos) stop = line.size();
            if (column == 3) local = line.substr(pos, stop - pos);
            pos = stop;
        }
        // There must be text before the suffix, so a bare ":5060" is skipped, and so is a line
        // with under four columns, whose local stays empty.
        if (local.size() <= suffix.size() || local.substr(local.size() - suffix.size()) != suffix) continue;
        // The last such line decides, also when it names nobody.
        owners.clear();
        // Each "pid=" on the line adds one owner; a "pid=" with no digits after it adds none.
        for (size_t p = line.find("pid="); p != std::string_view::npos; p = line.find("pid=", p + 4)) {
            pid_t pid = 0;
            size_t i = p + 4;
            // At most nine digits are read: the cap is checked before each digit, so an overlong
            // number cannot overflow pid_t.
            for (; i < line.size() && line[i] >= '0' && line[i] <= '9' && pid < 100000000; ++i)
                pid = pid * 10 + (line[i] - '0');
            if (i > p + 4) owners.push_back(pid);
        }
    }
    return owners;
}

std::vector<UdpSocketEntry> parseUdpTable(std::string_view table, int port) {
    std::vector<UdpSocketEntry> out;
    size_t start = 0;
    while (start < table.size()) {
        size_t end = table.find('\n', start);
        if (end == std::string_view::npos) end = table.size();
        const std::string_view line = table.substr(start, end - start);
        start = end + 1;
        // Columns: sl, local address, remote address, st, queues, tr/when, retrnsmt, uid, timeout, inode.
        std::string_view columns[10];
        size_t pos = 0;
        int n = 0;
        for (; n < 10; ++n) {
            pos = line.find_first_not_of(' ', pos);
            if (pos == std::string_view::npos) break;
            size_t stop = line.find(' ', pos);
            if (stop == std::string_view::npos) stop = line.size();
            columns[n] = line.substr(pos, stop - pos);
            pos = stop;
        }
        // Lines with fewer than ten columns, such as an empty last line, are skipped.
        if (n < 10) continue;
        const std::string_view local = columns[1];
        const size_t colon = local.rfind(':');
        if (colon == std::string_view::npos || colon + 1 >= local.size()) continue; // the heading
        unsigned long localPort = 0;
        bool hex = true;
        // Example: "0100007F:13C4" gives 0x13C4 = 4096 + 768 + 192 + 4 = 5060.
        for (size_t i = colon + 1; i < local.size() && hex; ++i) {
            const char c = local[i];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                     : -1;
            // A digit that would follow a value above 0xffff marks the line unreadable, so a long
            // hex field cannot overflow.
            if (digit < 0 || localPort > 0xffff)
                hex = false;
            else
                localPort = localPort * 16 + static_cast<unsigned long>(digit);
        }
        if (!hex || localPort != static_cast<unsigned long>(port)) continue;
        auto decimal = [](std::string_view v, unsigned long& value) {
            value = 0;
            // Nineteen digits keep the value below 10^19, within a 64-bit unsigned long; an empty
            // field fails.
            if (v.empty() || v.size() > 19) return false;
            for (const char c : v) {
                if (c < '0' || c > '9') return false;
                value = value * 10 + static_cast<unsigned long>(c - '0');
            }
            return true;
        };
        unsigned long uid = 0, inode = 0;
        // A line whose uid or inode is not plain decimal is dropped.
        if (!decimal(columns[7], uid) || !decimal(columns[9], inode)) continue;
        out.push_back({static_cast<uid_t>(uid), inode});
    }
    return out;
}
