#pragma once
// The PLC browser (service 146): a text console of the soft PLC inside the
// programming system. A command answers one line of text, or a run of lines
// that the programming system fetches one by one (the continuation), which
// lasts until its last line, the next command or an abort, and survives a
// logout.
//
// Request: u8 146, u16 mode (0 a new command, 1 the next line, 2 abort),
// u16 the number of the last line received, the command text from byte 5
// (ending at its NUL or at the request's end). Answer: u16 status 0, u8 0,
// the line header (browser_numbers.h), the text and its NUL, 3 bytes 0:
// the text's length + 11 bytes. Lines inside one text are separated by
// CR LF.

#include <cstdint>

// Serves the request of `length` bytes into `answer` (kOnlineBufferSize
// bytes); returns the answer's length.
std::uint32_t PlcBrowserCommand(std::uint8_t *answer, const std::uint8_t *request,
                                std::uint32_t length);

// Writes the header and the text of line `line` + 1 of the continuation at
// `at` (the header's place in the answer buffer); returns the text's
// length. A line outside the continuation ends it: header 4, empty text.
// Line numbers wrap at 16 bits: a line is taken as the one of that number
// nearest to the line after the last one answered.
std::uint32_t PlcBrowserNextLine(std::uint8_t *at, std::uint16_t mode, std::uint16_t line);
