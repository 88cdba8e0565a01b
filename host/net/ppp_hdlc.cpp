/*
 * Builds escaped PPP frames and takes them apart again. PppFrame() computes the check sequence
 * over the plain bytes and escapes afterwards; PppReceiver::Take() undoes the escaping byte by
 * byte, and each flag hands what has gathered to Close(), which checks it and fills last_. The
 * escape state lives in the receiver, so a frame may arrive in pieces of any size.
 */
#include "host/net/ppp_hdlc.h"

#include <array>

namespace host::net {
namespace {

constexpr std::uint8_t kFlag = 0x7E;
constexpr std::uint8_t kEscape = 0x7D;
constexpr std::uint8_t kFlip = 0x20;

constexpr std::array<std::uint16_t, 256> FcsTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    unsigned v = b;
    // Eight bitwise steps are folded into one lookup per byte; table[1] comes out as 0x1189.
    for (int i = 0; i < 8; ++i)
      v = (v & 1) ? (v >> 1) ^ 0x8408 : v >> 1;
    table[b] = static_cast<std::uint16_t>(v);
  }
  return table;
}
constexpr std::array<std::uint16_t, 256> kFcsTable = FcsTable();

bool Escaped(std::uint8_t byte, std::uint32_t accm) {
  // With bit 17 of accm set, 0x11 must be escaped and goes out as 7D 31.
  return byte == kFlag || byte == kEscape || (byte < 0x20 && ((accm >> byte) & 1));
}

} // namespace

std::uint16_t PppFcs(std::uint16_t fcs, const std::uint8_t *bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    fcs = static_cast<std::uint16_t>((fcs >> 8) ^ kFcsTable[(fcs ^ bytes[i]) & 0xFF]);
  return fcs;
}

void PppFrame(std::uint16_t protocol, const std::uint8_t *info, std::size_t count,
              std::uint32_t accm, std::vector<std::uint8_t> &out) {
  std::vector<std::uint8_t> plain = {0xFF, 0x03, static_cast<std::uint8_t>(protocol >> 8),
                                     static_cast<std::uint8_t>(protocol)};
  plain.insert(plain.end(), info, info + count);
  // Sent complemented and low byte first, which is what makes the receiver's sum end at
  // kPppFcsGood.
  const std::uint16_t fcs = PppFcs(kPppFcsInitial, plain.data(), plain.size()) ^ 0xFFFF;
  plain.push_back(static_cast<std::uint8_t>(fcs));
  plain.push_back(static_cast<std::uint8_t>(fcs >> 8));
  out.push_back(kFlag);
  for (std::uint8_t byte : plain) {
    if (Escaped(byte, accm)) {
      out.push_back(kEscape);
      byte ^= kFlip;
    }
    out.push_back(byte);
  }
  out.push_back(kFlag);
}

bool PppReceiver::Take(std::uint8_t byte, std::uint32_t accm) {
  if (byte == kFlag)
    return Close();
  // Tested before the escape state, so a character inserted by the line between an escape and its
  // byte doesn't use up the escape.
  if (byte < 0x20 && ((accm >> byte) & 1))
    return false;
  if (byte == kEscape) {
    escaped_ = true;
    return false;
  }
  if (escaped_) {
    byte ^= kFlip;
    escaped_ = false;
  }
  // Room for address, control, protocol and check sequence around the
  // information field.
  if (bytes_.size() < kPppMaxInfo + 6)
    bytes_.push_back(byte);
  else
    overflow_ = true;
  return false;
}

bool PppReceiver::Close() {
  // A flag straight after an escape means that the sender aborted the frame.
  const bool aborted = escaped_, overflow = overflow_;
  escaped_ = overflow_ = false;
  std::vector<std::uint8_t> bytes;
  bytes.swap(bytes_);
  if (bytes.empty() && !aborted && !overflow)
    return false; // flags between frames
  // The shortest frame is a one-byte protocol and two check bytes.
  if (aborted || overflow || bytes.size() < 3 ||
      PppFcs(kPppFcsInitial, bytes.data(), bytes.size()) != kPppFcsGood) {
    ++bad_;
    return false;
  }
  bytes.resize(bytes.size() - 2);
  std::size_t at = 0;
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0x03)
    at = 2;
  if (at >= bytes.size()) {
    ++bad_;
    return false;
  }
  std::uint16_t protocol = bytes[at++];
  // The last byte of a protocol number is odd, so 21 alone and 00 21 both give 0x0021.
  if ((protocol & 1) == 0) {
    if (at >= bytes.size()) {
      ++bad_;
      return false;
    }
    protocol = static_cast<std::uint16_t>(protocol << 8 | bytes[at++]);
  }
  last_.protocol = protocol;
  last_.info.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
  return true;
}

} // namespace host::net
