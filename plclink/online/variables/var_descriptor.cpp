#include "plclink/online/variables/var_descriptor.h"

#include <cstring>

#include "plclink/kernel/plc_services.h"
#include "plclink/online/wire_bytes.h"

namespace {

// A part of a descriptor as resolved: a byte address (0: none, and possibly
// beyond 32 bits until it is used), the bit in that byte for size 0, or
// the inline bytes.
struct Located {
  std::uint64_t address;
  std::uint32_t size;
  std::uint8_t bit;
  const std::uint8_t *inlineValue;
};

// An index term larger than this can never lead into the 32-bit address
// space together with the other terms; it also keeps the sum of three
// terms far from overflowing.
constexpr std::int64_t kIndexTermMax = std::int64_t{1} << 40;

// The unsigned value of `width` bytes (1, 2 or 4) at a resolved part, false
// when it cannot be read.
bool ReadUnsigned(const VarMemory &memory, const Located &at, std::uint32_t width,
                  std::uint32_t *value) {
  std::uint8_t bytes[4] = {};
  if (at.inlineValue) {
    if (at.size < width)
      return false;
    std::memcpy(bytes, at.inlineValue, width);
  } else if (memory.Readable(at.address, width)) {
    std::memcpy(bytes, PlcPointer(std::uint32_t(at.address)), width);
  } else {
    return false;
  }
  *value = WireGet32(bytes);
  return true;
}

std::uint64_t Offset(std::uint64_t base, std::uint64_t offset) {
  return base == 0 || base + offset >= kVarAddressEnd ? 0 : base + offset;
}

// A plain descriptor or an area-word entry {u16, u32 offset, u32 size} on
// its base: for size 0 the offset counts bits.
Located TenBytePart(std::uint64_t base, const std::uint8_t *d) {
  const std::uint32_t offset = WireGet32(d + 2);
  const std::uint32_t size = WireGet32(d + 6);
  return size ? Located{Offset(base, offset), size, 0, nullptr}
              : Located{Offset(base, offset / 8), 0, std::uint8_t(offset % 8), nullptr};
}

// Walks a descriptor and what is nested in it. Measuring (no memory), it
// reads nothing but the descriptor; `at` is then null all the way down.
class Walker {
public:
  explicit Walker(VarMemory *memory) : memory_(memory) {}

  std::uint32_t Walk(const std::uint8_t *d, std::uint32_t available, unsigned depth, Located *at) {
    if (depth > kDescriptorDepthMax || available < 2)
      return 0;
    if (WireGet16(d) < kDescriptorExtended)
      return Plain(d, available, at);
    if (available < kDescriptorHeadSize)
      return 0;
    const std::uint32_t length = WireGet16(d + 2);
    if (length < kDescriptorHeadSize || length > available)
      return 0;
    if (at)
      *at = Located{0, WireGet32(d + 4), 0, nullptr};
    const std::uint8_t *body = d + kDescriptorHeadSize;
    const std::uint32_t left = length - kDescriptorHeadSize;
    bool ok = true;
    switch (WireGet16(d)) {
    case kDescriptorIndex:
      ok = Index(body, left, depth, at);
      break;
    case kDescriptorBit:
    case kDescriptorMember:
      ok = Based(WireGet16(d), body, left, depth, at);
      break;
    case kDescriptorPointer:
      ok = Pointer(body, left, depth, at);
      break;
    case kDescriptorInline:
      ok = VarValueBytes(WireGet32(d + 4)) <= left;
      if (at)
        at->inlineValue = body;
      break;
    case kDescriptorAbsolute:
      ok = left >= 4;
      if (ok && at)
        at->address = WireGet32(body);
      break;
    default: // no address
      break;
    }
    return ok ? length : 0;
  }

private:
  std::uint32_t Plain(const std::uint8_t *d, std::uint32_t available, Located *at) {
    if (available < kDescriptorPlainSize)
      return 0;
    if (at)
      *at = TenBytePart(memory_->SegmentBase(WireGet16(d)), d);
    return kDescriptorPlainSize;
  }

  // A nested descriptor that must end inside its parent: its length, 0 when
  // it is malformed.
  std::uint32_t Nested(const std::uint8_t *d, std::uint32_t left, unsigned depth, Located *at) {
    return Walk(d, left, depth + 1, at);
  }

  // Bit and member: a number, then the base descriptor.
  bool Based(std::uint16_t kind, const std::uint8_t *body, std::uint32_t left, unsigned depth,
             Located *at) {
    const std::uint32_t numberSize = kind == kDescriptorBit ? 2 : 4;
    if (left < numberSize)
      return false;
    Located base{};
    if (!Nested(body + numberSize, left - numberSize, depth, at ? &base : nullptr))
      return false;
    if (!at)
      return true;
    if (kind == kDescriptorMember) {
      at->address = Offset(base.address, WireGet32(body));
    } else {
      const std::uint16_t number = WireGet16(body);
      at->address = Offset(base.address, number / 8);
      at->bit = std::uint8_t(number % 8);
    }
    return true;
  }

  bool Pointer(const std::uint8_t *body, std::uint32_t left, unsigned depth, Located *at) {
    Located variable{};
    if (!Nested(body, left, depth, at ? &variable : nullptr))
      return false;
    std::uint32_t target = 0;
    if (at && ReadUnsigned(*memory_, variable, 4, &target))
      at->address = target;
    return true;
  }

  bool Index(const std::uint8_t *body, std::uint32_t left, unsigned depth, Located *at) {
    if (left < 2)
      return false;
    const std::uint16_t n = WireGet16(body);
    if (n < 1 || n > kDescriptorDimensionsMax)
      return false;
    const std::uint32_t fixed = 2 + 4 * (n - 1) + 4 * n;
    if (left < fixed)
      return false;
    const std::uint8_t *multipliers = body + 2;
    const std::uint8_t *lowerBounds = multipliers + 4 * (n - 1);
    const std::uint8_t *part = body + fixed;
    left -= fixed;
    Located base{};
    std::uint32_t taken = Nested(part, left, depth, at ? &base : nullptr);
    if (!taken)
      return false;
    std::int64_t offset = 0;
    bool valid = at && base.address != 0;
    for (std::uint16_t i = 0; i < n; ++i) {
      part += taken;
      left -= taken;
      Located index{};
      taken = Nested(part, left, depth, at ? &index : nullptr);
      if (!taken)
        return false;
      if (!valid)
        continue;
      std::uint32_t value;
      if ((index.size != 1 && index.size != 2 && index.size != 4) ||
          !ReadUnsigned(*memory_, index, index.size, &value)) {
        valid = false;
        continue;
      }
      // The difference is taken as the target does, modulo 2^32, and read
      // signed, so that arrays with negative bounds index as before; the
      // sum is kept in 64 bits and never wraps back into memory.
      const auto steps = std::int64_t(std::int32_t(value - WireGet32(lowerBounds + 4 * i)));
      const std::uint32_t multiplier = i == 0 ? at->size : WireGet32(multipliers + 4 * (i - 1));
      const std::int64_t term = steps * std::int64_t(multiplier);
      if (term >= kIndexTermMax || term <= -kIndexTermMax)
        valid = false;
      offset += term;
    }
    if (at) {
      const std::int64_t address = std::int64_t(base.address) + offset;
      at->address = valid && address > 0 && std::uint64_t(address) < kVarAddressEnd
                        ? std::uint64_t(address)
                        : 0;
    }
    return true;
  }

  VarMemory *memory_;
};

VarPlace PlaceOf(const Located &at) {
  if (at.inlineValue)
    return VarPlace{0, at.size, at.bit, at.inlineValue};
  if (at.address == 0)
    return VarPlace{0, at.size, 0, nullptr};
  return at.size ? VarBytesPlace(at.address, at.size) : VarBitPlace(at.address, at.bit);
}

// An entry resolved into *place, or with place and memory null only
// measured.
std::uint32_t Entry(const std::uint8_t *entry, std::uint32_t available, bool areaWords,
                    VarPlace *place, VarMemory *memory) {
  if (available >= kDescriptorPlainSize && areaWords && (WireGet16(entry) & kAreaWordFlag)) {
    if (place)
      *place = PlaceOf(TenBytePart(AreaBaseAddress(WireGet16(entry)), entry));
    return kDescriptorPlainSize;
  }
  // The plain form, by far the most common, needs no walk.
  if (available >= kDescriptorPlainSize && WireGet16(entry) < kDescriptorExtended) {
    if (place)
      *place = PlaceOf(TenBytePart(memory->SegmentBase(WireGet16(entry)), entry));
    return kDescriptorPlainSize;
  }
  if (areaWords && available >= 2 && (WireGet16(entry) & kAreaWordFlag))
    return 0;
  Located at{};
  const std::uint32_t length = Walker(memory).Walk(entry, available, 0, place ? &at : nullptr);
  if (length && place)
    *place = PlaceOf(at);
  return length;
}

} // namespace

std::uint32_t ResolveVarDescriptor(const std::uint8_t *descriptor, std::uint32_t available,
                                   VarPlace &place, VarMemory &memory) {
  return Entry(descriptor, available, false, &place, &memory);
}

std::uint32_t VarEntryResolve(const std::uint8_t *entry, std::uint32_t available, bool areaWords,
                              VarPlace &place, VarMemory &memory) {
  return Entry(entry, available, areaWords, &place, &memory);
}

std::uint32_t VarEntryMeasure(const std::uint8_t *entry, std::uint32_t available, bool areaWords) {
  return Entry(entry, available, areaWords, nullptr, nullptr);
}

std::uint32_t VarEntrySize(const std::uint8_t *entry, bool areaWords) {
  return WireGet32(entry + (areaWords || WireGet16(entry) < kDescriptorExtended ? 6 : 4));
}
