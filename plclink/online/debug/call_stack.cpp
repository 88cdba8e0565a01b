// The call stack of the halted program, read from the chain of saved frame
// pointers of its frames (each frame holds the next frame pointer, then the
// return address).
#include <cstring>

#include "host/kernel/trap_plc_call.h"
#include "plclink/kernel/plc_memories.h"
#include "plclink/kernel/plc_state.h"
#include "plclink/kernel/pou_table.h"
#include "plclink/online/debug/debug.h"
#include "plclink/online/wire_bytes.h"

namespace {

constexpr std::uint32_t kEntrySize = 8;
constexpr std::uint32_t kFramesMax = 30;

// The hit the last walk started from.
struct Remembered {
  bool set;
  std::uint32_t address;
  std::uint32_t framePointer;
};
Remembered remembered;

// A frame chain that stays inside the halted program's stack and rises
// strictly: a damaged frame pointer ends the walk, it never faults.
class FrameChain {
public:
  explicit FrameChain(std::uint32_t framePointer) : frame_(framePointer) {
    readable_ = host::HaltedPlcStack(&low_, &high_);
  }
  bool Valid() const { return readable_ && frame_ >= low_ && std::uint64_t(frame_) + 8 <= high_; }
  std::uint32_t ReturnAddress() const { return Word(frame_ + 4); }
  void Next() {
    const std::uint32_t next = Word(frame_);
    readable_ = next > frame_;
    frame_ = next;
  }

private:
  // The range also holds the frames of the kernel's call into the program,
  // which the address sanitizer guards: a damaged chain may point there.
  __attribute__((no_sanitize("address"))) static std::uint32_t Word(std::uint32_t address) {
    const auto *p = reinterpret_cast<const volatile std::uint8_t *>(std::uintptr_t(address));
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
  }

  std::uint32_t frame_;
  std::uint32_t low_ = 0, high_ = 0;
  bool readable_;
};

CodePosition PositionOf(std::uint32_t address) {
  std::uint16_t pou, offset;
  PouFindAddress(address, &pou, &offset);
  return {pou, pou == 0xFFFF ? offset : address - PouGetAddress(pou)};
}

bool InCode(std::uint32_t address) {
  return CodeMemContains(address, 1);
}

} // namespace

std::uint32_t CallStackRead(std::uint8_t *out, std::uint32_t address, std::uint32_t framePointer) {
  std::memset(out, 0, kCallStackEntries * kEntrySize);
  if (framePointer != 0) {
    remembered = {true, address, framePointer};
  } else if (PlcState != kPlcStopAtBreakpoint || !remembered.set) {
    return kCallStackEntries * kEntrySize;
  }
  std::uint32_t count = 0;
  auto add = [&](const CodePosition &position) {
    std::uint8_t *entry = out + kEntrySize * count++;
    WirePut16(entry, position.pou);
    WirePut32(entry + 4, position.offset);
  };
  FrameChain chain(remembered.framePointer);
  for (std::uint32_t frames = 0;
       frames < kFramesMax && chain.Valid() && !InCode(chain.ReturnAddress()); ++frames)
    chain.Next();
  if (InCode(remembered.address))
    add(PositionOf(remembered.address));
  for (; count < kCallStackEntries && chain.Valid() && InCode(chain.ReturnAddress());
       chain.Next()) {
    const CodePosition position = PositionOf(chain.ReturnAddress());
    if (count == 0 || WireGet16(out + kEntrySize * (count - 1)) != position.pou)
      add(position);
  }
  return kCallStackEntries * kEntrySize;
}
