#pragma once
// Socket waits of the FTP server. Every socket of the server is non-blocking
// and every wait looks at the server's stop descriptor too, so that a stop
// ends each wait at once. Deadlines run on the host clock (manual time
// included).

#include <cstddef>
#include <cstdint>

namespace host::net::ftp {

enum class Waited { Ready, Deadline, Stopped };

// Waits until fd has one of events (poll bits; a hang-up or error counts as
// ready), the host clock reaches deadlineMs or stopFd becomes readable.
Waited WaitSocket(int fd, short events, std::uint64_t deadlineMs, int stopFd);

// Sends all bytes; false when the peer went, the deadline passed between two
// steps of progress (each step moves it on by stallMs) or the server stops.
bool SendAll(int fd, const char *data, std::size_t size, std::uint64_t stallMs, int stopFd);

// Makes a descriptor non-blocking and close-on-exec.
void MakeNonBlocking(int fd);

} // namespace host::net::ftp
