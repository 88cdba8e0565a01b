/*
 * Decides from a datagram's kind, its size and, where it carries data, its length field whether it
 * may be used; the fields are read only once the size is known to cover them.
 */
#include "plclink/fieldio/netvar/net_wire.h"

#include "plclink/fieldio/netvar/net_variables.h"

namespace {

// size == head + the u32 length field at lengthAt, computed without overflow.
NetDatagramCheck WithData(const std::uint8_t *datagram, std::uint32_t size, std::uint32_t head,
                          std::uint32_t lengthAt) {
  // This must come first: it keeps the length field inside the datagram and size - head from
  // wrapping below zero.
  if (size < head)
    return NetDatagramCheck::kShort;
  const std::uint32_t length = LoadU32(datagram + lengthAt);
  // A 30-byte telegram with its 20-byte head must state 10; adding head to a length of 0xFFFFFFFF
  // would wrap to 19.
  return length == size - head ? NetDatagramCheck::kGood : NetDatagramCheck::kBadLength;
}

NetDatagramCheck Exactly(std::uint32_t size, std::uint32_t expected) {
  if (size < expected)
    return NetDatagramCheck::kShort;
  return size == expected ? NetDatagramCheck::kGood : NetDatagramCheck::kBadLength;
}

} // namespace

NetDatagramCheck NetCheckDatagram(const std::uint8_t *datagram, std::uint32_t size) {
  if (size > kNetMaxDatagram)
    return NetDatagramCheck::kBadLength;
  if (size < 4)
    return NetDatagramCheck::kShort;
  switch (LoadU32(datagram)) {
  case kNetReadRequest:
    return Exactly(size, kNetReadRequestSize);
  case kNetWriteAnswer:
    return Exactly(size, kNetAnswerSize);
  case kNetWriteRequest:
    return WithData(datagram, size, kNetWriteRequestHead, 20);
  case kNetTelegram:
    return WithData(datagram, size, kNetTelegramHead, 16);
  case kNetReadAnswer:
    if (size < 8)
      return NetDatagramCheck::kShort;
    // A failed read carries no length field or data.
    if (LoadU32(datagram + 4) != kNetStatusOk)
      return Exactly(size, kNetAnswerSize);
    return WithData(datagram, size, kNetReadAnswerHead, 24);
  default:
    return NetDatagramCheck::kUnknownKind;
  }
}
