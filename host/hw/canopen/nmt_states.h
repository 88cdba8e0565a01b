#pragma once
// CiA 301 network management for the simulated nodes: the states as
// heartbeats and guarding answers show them, the commands of the NMT frame
// (identifier 0: command, node id or 0 for all), and where a command leads.

#include <cstdint>

namespace host {

constexpr std::uint8_t kNmtBootUp = 0x00;
constexpr std::uint8_t kNmtStopped = 0x04;
constexpr std::uint8_t kNmtOperational = 0x05;
constexpr std::uint8_t kNmtPreOperational = 0x7F;

constexpr std::uint8_t kNmtStart = 0x01, kNmtStop = 0x02, kNmtEnterPreOperational = 0x80;
constexpr std::uint8_t kNmtResetNode = 0x81, kNmtResetCommunication = 0x82;

enum class NmtStep { kStay, kReset };

// The state after `command` in `*state`; both resets leave the state to the
// node's boot, which the caller runs when told kReset.
inline NmtStep NmtCommand(std::uint8_t command, std::uint8_t *state) {
  switch (command) {
  case kNmtStart:
    if (*state == kNmtPreOperational || *state == kNmtStopped)
      *state = kNmtOperational;
    return NmtStep::kStay;
  case kNmtStop:
    *state = kNmtStopped;
    return NmtStep::kStay;
  case kNmtEnterPreOperational:
    *state = kNmtPreOperational;
    return NmtStep::kStay;
  case kNmtResetNode:
  case kNmtResetCommunication:
    return NmtStep::kReset;
  default:
    return NmtStep::kStay;
  }
}

} // namespace host
