#pragma once
// Reading the socket listing of `ss`: pure text work, no Qt, so that the fuzz
// targets can build it alone.
#include <string_view>
#include <sys/types.h>
#include <vector>

// The process ids named by the last line of an `ss -H -uanp` listing whose
// local address ends in ":<port>" (a socket shared by several processes names
// them all), or none.
std::vector<pid_t> parsePortOwnerPids(std::string_view listing, int port);

// One UDP socket of the kernel's table (/proc/net/udp or /proc/net/udp6).
struct UdpSocketEntry {
    uid_t uid = 0;           // the user who made the socket
    unsigned long inode = 0; // finds the processes that hold it (their fd links read "socket:[inode]")
};

// The sockets of a kernel UDP table whose local port is `port`, whatever
// their address (a socket on one address still keeps the desk's client,
// which listens on all of them, from binding).
std::vector<UdpSocketEntry> parseUdpTable(std::string_view table, int port);
