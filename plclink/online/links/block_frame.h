#pragma once
// Frames of block link A. A data block is a LinkBlockHeader followed by up to
// 128 data bytes; an acknowledge frame is a LinkAckFrame. Both are read and
// written field by field (wire_bytes.h) at the offsets pinned below.

#include <cstddef>
#include <cstdint>

constexpr std::uint16_t kLinkBlockMagic = 0xAAAA;
constexpr std::uint16_t kLinkAckMagic = 0x5555;
constexpr std::uint16_t kLinkAck = 10;
constexpr std::uint16_t kLinkNak = 20;
constexpr std::uint32_t kLinkBlockData = 128;

#pragma pack(push, 1)
struct LinkBlockHeader {
  std::uint16_t magic;  // kLinkBlockMagic
  std::uint16_t length; // data bytes, 0..128
  std::uint16_t number; // 1, 2, ... within one request or answer
  std::uint8_t checksum;
  std::uint8_t last; // 1 on the last block
};
struct LinkAckFrame {
  std::uint16_t magic; // kLinkAckMagic
  std::uint16_t code;  // kLinkAck or kLinkNak
  std::uint16_t number;
};
#pragma pack(pop)
static_assert(sizeof(LinkBlockHeader) == 8 && offsetof(LinkBlockHeader, length) == 2 &&
                  offsetof(LinkBlockHeader, number) == 4 &&
                  offsetof(LinkBlockHeader, checksum) == 6 && offsetof(LinkBlockHeader, last) == 7,
              "link A block header layout");
static_assert(sizeof(LinkAckFrame) == 6 && offsetof(LinkAckFrame, code) == 2 &&
                  offsetof(LinkAckFrame, number) == 4,
              "link A acknowledge frame layout");

constexpr std::uint32_t kLinkFrameMax = sizeof(LinkBlockHeader) + kLinkBlockData;

// The low byte of the sum of the header bytes (checksum byte taken as 0) and
// of the `length` data bytes that follow the header in `frame`.
std::uint8_t LinkBlockChecksum(const std::uint8_t *frame, std::uint32_t length);
