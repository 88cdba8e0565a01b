#pragma once
// The PLC browser verb of plcclient (service 146), written from the wire
// format: request {u8 146, u16 mode, u16 line, the command text and its
// NUL}; answer {u16 status, u8 0, u8 3 (more lines) or 4 (the last), u8 0,
// u16 line, the text and its NUL, 3 bytes}.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/plcclient/link_client.h"

namespace plcclient {

enum : std::uint16_t { kBrowserNew = 0, kBrowserNext = 1, kBrowserAbort = 2 };

std::vector<std::uint8_t> BrowserRequest(std::uint16_t mode, std::uint16_t line,
                                         const std::string &command = "");

struct BrowserLine {
  std::uint8_t kind = 0; // 3 more lines follow, 4 the last
  std::uint16_t line = 0;
  std::string text;
};
// False when the answer is malformed.
bool BrowserAnswer(const std::vector<std::uint8_t> &answer, BrowserLine &line);

struct BrowserPlan {
  // Sends an abort after this many lines of a command (0: never).
  std::uint32_t abortAfter = 0;
  // Prints each line's header ("KIND LINE|") before its text.
  bool headers = false;
};

// Runs one command line to its last line, printing every line on standard
// output; an empty command reads command lines from standard input until
// its end, like a console. The exit status: 0, or 1 when the link failed
// or an answer was malformed.
int BrowserVerbRun(LinkClient &client, const std::string &command, const BrowserPlan &plan);

} // namespace plcclient
