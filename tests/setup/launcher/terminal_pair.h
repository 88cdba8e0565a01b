#pragma once
// A serial line for end-to-end tests: two pseudo-terminals joined by socat,
// one end the panel's COM port, the other the peers' (sz, the PPP peer).

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "host/kernel/program_starter.h"

namespace terminal_pair {

// socat joining the two ends; once it returns both exist (unless socat
// failed: check with exists).
inline host::ChildProgram Start(const std::filesystem::path &panelEnd,
                                const std::filesystem::path &peerEnd) {
  host::ProgramStart start;
  start.program = "/usr/bin/socat";
  start.arguments = {"pty,raw,echo=0,link=" + panelEnd.string(),
                     "pty,raw,echo=0,link=" + peerEnd.string()};
  start.captureOutput = true;
  host::ChildProgram socat = host::ChildProgram::Start(start);
  for (int i = 0;
       i < 5000 && !(std::filesystem::exists(panelEnd) && std::filesystem::exists(peerEnd)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return socat;
}

// The speed one end is set to (B0 when it cannot be read).
inline speed_t LineSpeed(const std::filesystem::path &end) {
  const int fd = ::open(end.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  termios t{};
  const bool read = fd >= 0 && tcgetattr(fd, &t) == 0;
  if (fd >= 0)
    ::close(fd);
  return read ? cfgetospeed(&t) : B0;
}

// sz sends folder/name over the end; true when it ended well, else its
// error output in errors.
inline bool SendWithSz(const std::filesystem::path &end, const std::filesystem::path &folder,
                       const std::string &name, std::string &errors) {
  host::ProgramStart start;
  start.program = "/bin/sh";
  start.arguments = {"-c", "exec sz -q " + name + " <\"$0\" >\"$0\"", end.string()};
  start.folder = folder.string();
  start.captureOutput = true;
  host::ChildProgram sz = host::ChildProgram::Start(start);
  const bool ended = sz.Wait(120000); // a watchdog, not a timing goal
  errors = sz.Errors();
  return ended && sz.Exited() && sz.ExitCode() == 0;
}

} // namespace terminal_pair
