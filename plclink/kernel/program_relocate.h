#pragma once
// Relocation of a freshly loaded program image: its fixup list names the
// 32-bit words of the code that refer to the data memory (block 1) or to
// the retain buffer (block 2).

#include <cstdint>

enum : std::uint16_t {
  kRelocateDone = 0,
  kRelocateOutside = 60,        // a fixup or the list itself leaves the image's memory
  kRelocateRetainTooLarge = 63, // a retain reference beyond the retain size
};

// The image at codeBase lies in the code or the backup memory; the list and
// every word it names must lie inside that memory. On success *fixups is
// left behind the end marker.
std::uint16_t ProgramRelocate(std::uint32_t codeBase, std::uint16_t **fixups);
// The same for an image elsewhere (an overlay in a request buffer), bounded
// by [codeBase, limit).
std::uint16_t ProgramRelocateWithin(std::uint32_t codeBase, std::uint32_t limit,
                                    std::uint16_t **fixups);
