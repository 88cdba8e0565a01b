#include "plclink/libs/library_standins.h"

#include <atomic>
#include <cstring>

namespace {

constexpr std::size_t kNotedCalls = 64;
const char *notedNames[kNotedCalls];
std::atomic<std::size_t> notedCount{0};

void Note(const char *name) {
  // The count keeps running and only the slot wraps: the 65th call gets 64 and overwrites slot 0.
  const std::size_t at = notedCount.fetch_add(1);
  notedNames[at % kNotedCalls] = name;
}

} // namespace

namespace standin {
#define LIBRARY_STANDIN_DEFINE_INT(name)                                                           \
  std::uint32_t Standin_##name() {                                                                 \
    Note(#name);                                                                                   \
    return 0;                                                                                      \
  }
LIBRARY_STANDINS_INT(LIBRARY_STANDIN_DEFINE_INT)
} // namespace standin

namespace {

struct StandinRow {
  const char *name;
  std::uint32_t entry;
};

#define LIBRARY_STANDIN_ROW(name) {#name, PLC_ENTRY_ADDRESS(standin::Standin_##name)},
const StandinRow kStandins[] = {LIBRARY_STANDINS_INT(LIBRARY_STANDIN_ROW)};
#undef LIBRARY_STANDIN_ROW

} // namespace

const char *LibraryStandinNameOf(std::uint32_t entry) {
  for (const StandinRow &row : kStandins)
    if (row.entry == entry && entry != 0)
      return row.name;
  return nullptr;
}

std::size_t LibraryStandinCalls() {
  const std::size_t count = notedCount.load();
  return count < kNotedCalls ? count : kNotedCalls;
}

const char *LibraryStandinCalled(std::size_t index) {
  const std::size_t count = notedCount.load();
  // After 70 calls first is 6, so index 0 reads slot 6 and index 63 reads slot 5, the newest.
  const std::size_t first = count < kNotedCalls ? 0 : count - kNotedCalls;
  return index < LibraryStandinCalls() ? notedNames[(first + index) % kNotedCalls] : nullptr;
}

void LibraryStandinCallsClear() {
  // Old names stay in the ring, but a zero count hides them from both readers.
  notedCount.store(0);
}
