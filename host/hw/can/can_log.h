#pragma once
// The frame log of the CAN buses in the text format of the Linux CAN tools'
// `candump -L`: one line per frame, "(seconds.microseconds) canN frame",
// where N is the bus number and frame is "123#11223344" (data), "705#R1"
// (remote, with its length when not 0) or an error frame with the error
// flag in its 8-digit identifier, as the CAN tools show controller errors.
// The same format serves as a script of frames for raw test nodes.

#include <cstdint>
#include <string>
#include <string_view>

#include "host/hw/can/can_bus.h"

namespace host {

// What a failed frame met; each is logged as a bus error.
enum class CanError {
  kNoAcknowledge, // nobody acknowledged it
  kBit,           // disturbed
  kForm,          // sent at another bit rate, or cut off
};

// Starts the log (an existing file is replaced); "" stops it. False when
// the file cannot be opened.
bool CanLogOpen(const std::string &path);
// Appends one line; atNs is bus time.
void CanLogWrite(unsigned bus, std::uint64_t atNs, const std::string &frameText);

std::string CanLogFrameText(const CanBusFrame &frame);
std::string CanLogErrorText(CanError error);

// One line of a log or script.
struct CanLogLine {
  std::uint64_t timeUs = 0;
  std::string interface;
  bool error = false; // an error frame: frame is not set
  CanBusFrame frame;
};
// Parses one line; false for anything else than a frame of 11-bit
// identifier (or an error frame) in the format above.
bool CanLogParseLine(std::string_view line, CanLogLine *out);

} // namespace host
