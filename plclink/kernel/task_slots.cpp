/*
 * Keeps the POU number of each task slot and fills the table from a binary task configuration. A
 * load empties the table, walks the records, looks each name up in a fixed list and stores the POU
 * number in the slot found. Writes are release stores that pair with the acquire load in
 * task_run.cpp, so runners on other threads need no lock to read a slot. Slots change one at a
 * time, so a runner may see a table that is still being filled.
 */
#include "plclink/kernel/task_slots.h"

#include <cstring>

namespace {
constexpr std::array<std::uint16_t, kTaskSlotCount> EmptySlots() {
  // The array starts as zeros, which would read as POU 0, so each entry is set to the empty mark.
  std::array<std::uint16_t, kTaskSlotCount> slots{};
  for (std::uint16_t &slot : slots)
    slot = kTaskSlotEmpty;
  return slots;
}
} // namespace

// Empty from the start: the tick callbacks may look before the kernel starts.
std::array<std::uint16_t, kTaskSlotCount> TaskSlotTable = EmptySlots();

namespace {

struct NamedSlot {
  const char *name;
  std::uint16_t slot;
};
constexpr NamedSlot kNamedSlots[] = {
    {"TASK_T01", TASK_T01},
    {"TASK_I01", TASK_I01},
    {"TASK_SDOREQUEST1", TASK_SDOREQUEST1},
    {"TASK_SDOREQUEST2", TASK_SDOREQUEST2},
    {"TASK_ERRPROT", TASK_ERRPROT},
    {"TASK_HIGHPRIOTICK", TASK_HIGHPRIOTICK},
    {"TASK_LOWPRIOTICK", TASK_LOWPRIOTICK},
    {"TASK_MOTION", TASK_MOTION},
};

// One task record: u8 kind, u8, u32, a 10-byte block, u16 POU number, u32,
// then the name with its NUL and a pad byte that makes the length even.
constexpr std::size_t kHeaderBytes = 2;
// The offsets follow from the field sizes: 1 + 1 + 4 + 10 = 16, and 16 + 2 + 4 = 22.
constexpr std::size_t kPouOffset = 16;
constexpr std::size_t kNameOffset = 22;
constexpr std::size_t kNameKept = 79;

void Store(std::uint16_t slot, std::uint16_t pou) {
  __atomic_store_n(&TaskSlotTable[slot], pou, __ATOMIC_RELEASE);
}

} // namespace

void TaskSlotsClear() {
  for (std::uint16_t slot = 0; slot < kTaskSlotCount; ++slot)
    Store(slot, kTaskSlotEmpty);
}

bool TaskSlotSet(std::uint16_t slot, std::uint16_t pou) {
  if (slot >= kTaskSlotCount)
    return false;
  Store(slot, pou);
  return true;
}

void TaskSlotAssignByName(const char *name, std::uint16_t pou) {
  for (const NamedSlot &named : kNamedSlots) {
    if (std::strcmp(name, named.name) == 0) {
      TaskSlotSet(named.slot, pou);
      return;
    }
  }
}

bool TaskConfigLoad(const std::uint8_t *config, std::size_t size) {
  TaskSlotsClear();
  if (config == nullptr || size < kHeaderBytes)
    return true;
  const unsigned count = config[1];
  std::size_t at = kHeaderBytes;
  // At least one name byte must remain. The check at the loop's end keeps at within size, or this
  // unsigned subtraction would wrap.
  for (unsigned task = 0; task < count && size - at > kNameOffset; ++task) {
    const std::uint8_t *record = config + at;
    const auto *name = reinterpret_cast<const char *>(record + kNameOffset);
    const void *end = std::memchr(name, 0, size - at - kNameOffset);
    if (end == nullptr)
      break;
    const std::size_t nameBytes = static_cast<const char *>(end) - name + 1;
    char kept[kNameKept + 1] = {};
    std::memcpy(kept, name, nameBytes - 1 < kNameKept ? nameBytes - 1 : kNameKept);
    const std::uint16_t pou = std::uint16_t(record[kPouOffset] | record[kPouOffset + 1] << 8);
    TaskSlotAssignByName(kept, pou);
    const std::size_t length = kNameOffset + nameBytes;
    // "TASK_T01" takes 9 bytes with its NUL, so 22 + 9 = 31 is padded to 32.
    at += length + (length & 1);
    if (at > size)
      break;
  }
  return true;
}
