#pragma once
// Address descriptors of the online variable services. The plain form
// (10 bytes) names a segment, an offset and a size; the extended form is an
// 8-byte head {u16 kind, u16 length of the whole descriptor with what is
// nested in it, u32 size} followed by what its kind needs: array indices,
// a bit, a pointer, a structure member, an inline value or an absolute
// address.

#include <cstdint>

#include "plclink/online/variables/var_access.h"

enum : std::uint16_t {
  // First words from here on open an extended descriptor.
  kDescriptorExtended = 0xFF00,
  kDescriptorIndex = 0xFFF9,
  kDescriptorBit = 0xFFFB,
  kDescriptorPointer = 0xFFFC,
  kDescriptorMember = 0xFFFD,
  kDescriptorInline = 0xFFFE,
  kDescriptorAbsolute = 0xFFFF,
};
constexpr std::uint32_t kDescriptorPlainSize = 10;
constexpr std::uint32_t kDescriptorHeadSize = 8;
constexpr std::uint16_t kDescriptorDimensionsMax = 3;
// Descriptors nested deeper than this are refused.
constexpr unsigned kDescriptorDepthMax = 16;

// In the area-word form of an entry (forms 5, 46, 6 and 60, and the
// monitoring and force lists) a first word with this bit set is an area:
// its base address is the word times 65536 (AreaBaseAddress).
constexpr std::uint16_t kAreaWordFlag = 0x8000;

// Resolves the descriptor at `descriptor`, of which `available` bytes lie
// in the request, into `place`. Returns the bytes it takes: 10 for the
// plain form, the head's length for the extended form; 0 when it is
// malformed (a length below its head or beyond `available`, a nested
// descriptor beyond its parent, an inline value beyond its descriptor,
// dimensions other than 1 to 3, nesting deeper than kDescriptorDepthMax).
// A descriptor that resolves to nothing readable has no address in place.
std::uint32_t ResolveVarDescriptor(const std::uint8_t *descriptor, std::uint32_t available,
                                   VarPlace &place, VarMemory &memory);

// One entry of a descriptor list: with `areaWords`, a first word with
// kAreaWordFlag is an area-word entry {u16 area, u32 offset, u32 size}
// (10 bytes; for size 0 the offset counts bits); anything else is a
// descriptor. Returns the bytes taken, 0 when malformed.
std::uint32_t VarEntryResolve(const std::uint8_t *entry, std::uint32_t available, bool areaWords,
                              VarPlace &place, VarMemory &memory);
// The same, only measured: no memory is asked or read.
std::uint32_t VarEntryMeasure(const std::uint8_t *entry, std::uint32_t available, bool areaWords);

// The size field of an entry that VarEntryMeasure accepted.
std::uint32_t VarEntrySize(const std::uint8_t *entry, bool areaWords);
