#pragma once
// The retain image: the retain segment mirrored into the non-volatile window
// (base address 5 of CAN board record 0) as two signed copies, written so
// that at least one intact copy is left whenever the power fails.
//
// Window layout (byte offsets from its start):
//   0x0000  8  signature of copy A ("QUORVALE" while copy A is complete)
//   0x0008     data of copy A
//   0x7FF8  8  signature of copy B
//   0x8000     data of copy B
//   0xFFE1  1  valid bits (bit 0 copy A, bit 1 copy B), informative only
// Only the signatures decide which copy is valid.

#include <cstdint>

constexpr std::uint32_t kRetainSignatureA = 0x0000;
constexpr std::uint32_t kRetainDataA = 0x0008;
constexpr std::uint32_t kRetainSignatureB = 0x7FF8;
constexpr std::uint32_t kRetainDataB = 0x8000;
constexpr std::uint32_t kRetainValidBits = 0xFFE1;
constexpr std::uint32_t kRetainSignatureSize = 8;
constexpr std::uint32_t kRetainCopyRoom = 0x7FF0;
// Copy B's data must stop before the valid bits: larger sizes are cut here.
constexpr std::uint32_t kRetainMaxSize = kRetainValidBits - kRetainDataB;

// Retain mode of TargetSettings: whether the boot load restores, and whether
// the halted loop saves too.
enum : std::uint16_t {
  kRetainModeNone = 0,
  kRetainModeRestore = 1,
  kRetainModeIdleSave = 2,
};

// The window's address (0: no window, save and restore do nothing).
std::uint32_t RetainWindowAddress();

// Writes size bytes from source into both copies. Nothing for a window at 0,
// size 0 or a null source. A read-back mismatch abandons the save.
void SaveRetainImage(std::uint32_t source, std::uint32_t size);
// Fills size bytes at destination from the first valid copy and repairs the
// other; with no valid copy formats the image and leaves destination as it
// is. Nothing for a window at 0, size 0 or a null destination.
void RestoreRetainImage(std::uint32_t destination, std::uint32_t size);
