/*
 * Packs a remote-data message into its eight bytes and unpacks it, with range checks on the
 * decoding side only.
 */
#include "host/hw/canopen/remote_data.h"

namespace host {
namespace {

constexpr std::uint8_t kWordFlag = 0x10;
constexpr std::uint8_t kElementMask = 0x0F;

} // namespace

void RemoteDataEncode(const RemoteData &data, std::uint8_t out[8]) {
  out[0] = kRemoteDataCommand;
  // Word element 3 gives 0x13. The element is not masked, so 16 would set the word flag.
  out[1] = static_cast<std::uint8_t>(data.element | (data.word ? kWordFlag : 0));
  out[2] = static_cast<std::uint8_t>(data.buffer);
  out[3] = static_cast<std::uint8_t>(data.buffer >> 8);
  for (int i = 0; i < 4; ++i)
    out[4 + i] = static_cast<std::uint8_t>(data.value >> 8 * i);
}

bool RemoteDataDecode(const std::uint8_t *bytes, unsigned length, RemoteData *out) {
  if (length < 8 || bytes[0] != kRemoteDataCommand || (bytes[1] & ~(kWordFlag | kElementMask)) != 0)
    return false;
  RemoteData d;
  d.word = (bytes[1] & kWordFlag) != 0;
  d.element = bytes[1] & kElementMask;
  d.buffer = static_cast<std::uint16_t>(bytes[2] | bytes[3] << 8);
  for (int i = 0; i < 4; ++i)
    d.value |= std::uint32_t{bytes[4 + i]} << 8 * i;
  // The limit depends on the kind: buffer 200 passes for a bit but not for a word. On failure *out
  // stays untouched.
  if (d.buffer >= (d.word ? kStationWordBuffers : kStationBitBuffers) || (!d.word && d.value > 1))
    return false;
  *out = d;
  return true;
}

} // namespace host
