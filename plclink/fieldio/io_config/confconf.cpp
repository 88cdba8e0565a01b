/*
 * Takes a "ConfConf" record into one process-wide store and indexes it as entries, each with a
 * tree of modules. ConfConfLoad passes a callback to the record holder; for each entry it reads a
 * number and runs Module, which calls itself for child modules and Items for item lists. One
 * forward-moving reader serves them all, so the order of reads is the layout. The find functions
 * search the result in record order, and their pointers last until the next load or release.
 */
#include "plclink/fieldio/io_config/confconf.h"

#include "plclink/fieldio/io_config/record_copy.h"
#include "plclink/fieldio/io_config/record_reader.h"

namespace {

constexpr std::size_t kEntryCountAt = 17;
// Module trees nest no deeper than this; deeper ones end the walk.
constexpr int kMaxDepth = 32;

struct ConfConfStore {
  CopiedRecord record;
  std::vector<ConfConfEntry> entries;
};

ConfConfStore &TheStore() {
  static ConfConfStore *store = new ConfConfStore;
  return *store;
}

// Counts in the record are signed; a negative one is taken as an empty list instead of a large
// unsigned number.
std::uint16_t Count(std::int16_t value) {
  return value > 0 ? static_cast<std::uint16_t>(value) : 0;
}

// u16, u8 length L, u8, L bytes, and a pad byte when L is odd.
bool Items(RecordReader &in, std::uint16_t count, std::vector<const std::uint8_t *> &items) {
  for (std::uint16_t i = 0; i < count; ++i) {
    if (!in.Has(4))
      return false;
    const std::uint8_t *item = in.Here();
    const std::uint8_t length = item[2];
    // The pad keeps items at an even size: lengths 3 and 4 both take 8 bytes.
    if (!in.Skip(4u + length + (length & 1u)))
      return false;
    items.push_back(item);
  }
  return true;
}

// The layout is a 10-byte head ending in the item count, the items, a channel count, the channels,
// a child count and the children. The counts after the head can only be found by walking what
// comes before them.
bool Module(RecordReader &in, ConfConfModule &module, int depth) {
  if (depth > kMaxDepth || !in.Has(10))
    return false;
  module.head = in.Here();
  std::int16_t kept, items;
  // The three middle words are read just to get past them, each overwriting the last; they remain
  // reachable through head.
  if (!(in.I16(module.number) && in.I16(kept) && in.I16(kept) && in.I16(kept) && in.I16(items)))
    return false;
  std::int16_t channels, children;
  if (!Items(in, Count(items), module.items) || !in.I16(channels))
    return false;
  for (std::uint16_t c = 0; c < Count(channels); ++c) {
    ConfConfChannel channel;
    // Noted before the reads below move the reader past the 8-byte channel head.
    channel.head = in.Here();
    std::int16_t channelItems;
    if (!(in.I16(channel.number) && in.I16(kept) && in.I16(kept) && in.I16(channelItems)) ||
        !Items(in, Count(channelItems), channel.items))
      return false;
    module.channels.push_back(std::move(channel));
  }
  if (!in.I16(children))
    return false;
  for (std::uint16_t c = 0; c < Count(children); ++c) {
    module.children.emplace_back();
    // A child that fails stays in the list half read, but false passes up through all levels and
    // ConfConfLoad then drops the entry as a whole.
    if (!Module(in, module.children.back(), depth + 1))
      return false;
  }
  return true;
}

// Looks at a module before its children and finishes one child's subtree before the next, so with
// duplicate numbers the first in that order is returned.
const ConfConfModule *FindIn(const ConfConfModule &module, std::int16_t number) {
  if (module.number == number)
    return &module;
  for (const ConfConfModule &child : module.children)
    if (const ConfConfModule *found = FindIn(child, number))
      return found;
  return nullptr;
}

} // namespace

std::uint32_t ConfConfLoad(const std::uint8_t **position, std::uint32_t remaining) {
  ConfConfRelease();
  ConfConfStore &s = TheStore();
  return s.record.Load(position, remaining, "ConfConf", 23,
                       [&s](const std::uint8_t *data, std::size_t size) {
                         RecordReader in(data, size, kEntryCountAt);
                         std::int16_t count = 0;
                         in.I16(count);
                         std::size_t taken = in.Position();
                         for (std::uint16_t e = 0; e < Count(count); ++e) {
                           ConfConfEntry entry{};
                           // After a failure the reader stands somewhere inside the entry, so
                           // later entries cannot be located and the loop has to end.
                           if (!in.U16(entry.number) || !Module(in, entry.module, 0))
                             break;
                           s.entries.push_back(std::move(entry));
                           taken = in.Position();
                         }
                         return taken;
                       });
}

void ConfConfRelease() {
  ConfConfStore &s = TheStore();
  // The entries point into the record's bytes and are dropped with them.
  s.entries.clear();
  s.record.Release();
}

bool ConfConfIsLoaded() {
  return TheStore().record.Loaded();
}

const std::vector<std::uint8_t> &ConfConfCopy() {
  return TheStore().record.Bytes();
}

const std::vector<ConfConfEntry> &ConfConfEntries() {
  return TheStore().entries;
}

const ConfConfEntry *ConfConfEntryByNumber(std::uint16_t number) {
  for (const ConfConfEntry &entry : TheStore().entries)
    if (entry.number == number)
      return &entry;
  return nullptr;
}

// Compares top modules only; a number that occurs deeper in a tree gives null here, while
// ConfConfModuleFind would find it.
const ConfConfEntry *ConfConfEntryByModule(std::int16_t moduleNumber) {
  for (const ConfConfEntry &entry : TheStore().entries)
    if (entry.module.number == moduleNumber)
      return &entry;
  return nullptr;
}

// Searches the whole tree of one entry before the next, so a deep match in an early entry comes
// before a top module in a later one.
const ConfConfModule *ConfConfModuleFind(std::int16_t moduleNumber) {
  for (const ConfConfEntry &entry : TheStore().entries)
    if (const ConfConfModule *found = FindIn(entry.module, moduleNumber))
      return found;
  return nullptr;
}

// Covers the module's own channels, not those of its children.
const ConfConfChannel *ConfConfChannelFind(const ConfConfModule &module,
                                           std::int16_t channelNumber) {
  for (const ConfConfChannel &channel : module.channels)
    if (channel.number == channelNumber)
      return &channel;
  return nullptr;
}
