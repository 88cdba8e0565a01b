#pragma once
// Socket waits of the FTP server. Every socket of the server is non-blocking
// and every wait looks at the server's stop descriptor too, so that a stop
// ends each wait at once. Deadlines run on the host clock (manual time
// included).

#include <cstddef>
#include <cstdint>
#include <functional>

namespace host::net::ftp {

enum class Waited { Ready, Deadline, Stopped, Control };

// Waits until fd has one of events (poll bits; a hang-up or error counts as
// ready), the host clock reaches deadlineMs or stopFd becomes readable. With
// controlFd (-1: none), input arriving there ends the wait too (Control).
Waited WaitSocket(int fd, short events, std::uint64_t deadlineMs, int stopFd, int controlFd = -1);

// How SendAll waits for room: Ready to go on, anything else ends the send.
using SendWait = std::function<Waited(int fd, short events, std::uint64_t deadlineMs)>;

// Sends all bytes; false when the peer went, the deadline passed between two
// steps of progress (each step moves it on by stallMs) or the wait ends the
// send otherwise (the server stops).
bool SendAll(int fd, const char *data, std::size_t size, std::uint64_t stallMs,
             const SendWait &wait);
bool SendAll(int fd, const char *data, std::size_t size, std::uint64_t stallMs, int stopFd);

// Makes a descriptor non-blocking and close-on-exec.
void MakeNonBlocking(int fd);

} // namespace host::net::ftp
