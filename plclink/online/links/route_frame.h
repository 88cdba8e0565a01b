#pragma once
// Frames of block link B. A data block is a RouteBlockHeader followed by up
// to 0x20000 data bytes; an acknowledge frame is a header alone. Both are
// read and written field by field (wire_bytes.h) at the offsets pinned
// below.

#include <cstddef>
#include <cstdint>

constexpr std::uint16_t kRouteBlockMagic = 0xCCCC;
constexpr std::uint16_t kRouteAckMagic = 0x6666;
constexpr std::uint32_t kRouteBlockData = 0x20000;

// Flags of a data block.
constexpr std::uint32_t kRouteLast = 1;
constexpr std::uint32_t kRouteNoChecksum = 2;
constexpr std::uint32_t kRouteAnswerLast = 4;
// Flags of an acknowledge frame; RouteAckCheck answers kRouteNeither for one
// that carries neither.
constexpr std::uint32_t kRouteAck = 4;
constexpr std::uint32_t kRouteNak = 8;
constexpr std::uint32_t kRouteNeither = 16;

#pragma pack(push, 1)
struct RouteBlockHeader {
  std::uint16_t magic;  // kRouteBlockMagic or kRouteAckMagic
  std::uint16_t number; // 1, 2, ... (0 in the closing acknowledge frame)
  std::uint32_t length; // data bytes, 0 in acknowledge frames
  std::uint32_t checksum;
  std::uint32_t reserved[2];
  std::uint32_t flags;
};
#pragma pack(pop)
static_assert(sizeof(RouteBlockHeader) == 24 && offsetof(RouteBlockHeader, number) == 2 &&
                  offsetof(RouteBlockHeader, length) == 4 &&
                  offsetof(RouteBlockHeader, checksum) == 8 &&
                  offsetof(RouteBlockHeader, reserved) == 12 &&
                  offsetof(RouteBlockHeader, flags) == 20,
              "link B block header layout");

constexpr std::uint32_t kRouteHeader = sizeof(RouteBlockHeader);
constexpr std::uint32_t kRouteFrameMax = kRouteHeader + kRouteBlockData;

// The 32-bit sum of the header's bytes, its checksum field zeroed first, and
// of the `length` data bytes.
std::uint32_t RouteChecksum(std::uint8_t *header, const std::uint8_t *data, std::uint32_t length);
// Whether the header's checksum field is RouteChecksum of header and data.
bool RouteChecksumOk(std::uint8_t *header, const std::uint8_t *data, std::uint32_t length);
