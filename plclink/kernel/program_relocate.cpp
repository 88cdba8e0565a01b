/*
 * Adds base addresses to the 32-bit words that a fixup list names, in a single pass over the list.
 * Both entry points set the bounds and share Relocate. Words are patched as the list is read, so a
 * failure leaves earlier ones changed, and a second run over the same image would add the bases
 * again. Only success moves the caller's list pointer.
 */
#include "plclink/kernel/program_relocate.h"

#include <cstring>

#include "plclink/kernel/plc_memories.h"
#include "plclink/kernel/plc_services.h"
#include "plclink/kernel/target_settings.h"

namespace {

constexpr std::uint16_t kEndOfList = 0xFFFF;
constexpr std::uint16_t kNextBlock = 0xFFFE;

// Reads the fixup list word by word, never past the end of its memory.
class FixupReader {
public:
  FixupReader(std::uint32_t at, std::uint32_t limit) : at_(at), limit_(limit) {}
  bool Next(std::uint16_t *word) {
    // The first test keeps limit_ - 2 from wrapping; with limit_ 0x1000 the last readable word is
    // at 0xFFE.
    if (limit_ < 2 || at_ > limit_ - 2)
      return false;
    std::memcpy(word, PlcPointer(at_), sizeof *word);
    at_ += 2;
    return true;
  }
  std::uint32_t at() const { return at_; }

private:
  std::uint32_t at_;
  std::uint32_t limit_;
};

std::uint16_t Relocate(std::uint32_t codeBase, std::uint32_t low, std::uint32_t limit,
                       std::uint16_t **fixups) {
  const std::uint32_t listStart = PlcAddress(*fixups);
  if (listStart < low)
    return kRelocateOutside;
  FixupReader list(listStart, limit);
  const TargetSettings &settings = TargetSettingsGet();
  const std::uint32_t retainBase = settings.retainBuffer ? settings.retainBuffer : DataMemBase();
  int block = 0;
  std::uint32_t previousPage = 0;
  for (;;) {
    std::uint16_t word;
    if (!list.Next(&word))
      return kRelocateOutside;
    if (word == kEndOfList)
      break;
    if (word == kNextBlock) {
      ++block;
      previousPage = 0;
      continue;
    }
    const std::uint32_t page = std::uint32_t(word) << 16;
    // A page not above the one before opens the next block: page words 0, 1, 0 fall in blocks 1,
    // 1, 2. After 0xFFFE, page word 1 stays in the block just opened.
    if (page <= previousPage)
      ++block;
    previousPage = page;
    std::uint16_t count;
    if (!list.Next(&count))
      return kRelocateOutside;
    for (std::uint16_t i = 0; i < count; ++i) {
      std::uint16_t offset;
      if (!list.Next(&offset))
        return kRelocateOutside;
      if (block != 1 && block != 2)
        continue;
      // Summed in 64 bits so that a large page cannot wrap past 4 GiB and slip through the range
      // test.
      const std::uint64_t target = std::uint64_t(codeBase) + page + offset;
      if (target < low || target + 4 > limit)
        return kRelocateOutside;
      std::uint32_t value;
      std::memcpy(&value, PlcPointer(std::uint32_t(target)), sizeof value);
      if (block == 1) {
        value += DataMemBase();
      } else {
        // The word is still an offset into the retain data here, so it is compared before the base
        // is added.
        if (value >= settings.retainSize)
          return kRelocateRetainTooLarge;
        value += retainBase;
      }
      std::memcpy(PlcPointer(std::uint32_t(target)), &value, sizeof value);
    }
  }
  *fixups = PlcPointer<std::uint16_t>(list.at());
  return kRelocateDone;
}

} // namespace

std::uint16_t ProgramRelocate(std::uint32_t codeBase, std::uint16_t **fixups) {
  std::uint32_t base = 0;
  const std::uint32_t end = CodeAreaEnd(codeBase, &base);
  if (end == 0)
    return kRelocateOutside;
  return Relocate(codeBase, base, end, fixups);
}

std::uint16_t ProgramRelocateWithin(std::uint32_t codeBase, std::uint32_t limit,
                                    std::uint16_t **fixups) {
  return Relocate(codeBase, codeBase, limit, fixups);
}
