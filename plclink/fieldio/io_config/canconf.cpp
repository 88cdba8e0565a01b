/*
 * Takes a "CAN" record into one process-wide store and indexes it as lines, nodes and items.
 * CanConfLoad passes a callback to the record holder; the callback runs Line, which runs Node,
 * over one shared reader that moves strictly forward. The structures built hold pointers into the
 * record's bytes, not copies. The lookup functions then search these lists in record order, and
 * what they return lasts until the next load or release.
 */
#include "plclink/fieldio/io_config/canconf.h"

#include "plclink/fieldio/io_config/record_copy.h"
#include "plclink/fieldio/io_config/record_reader.h"

namespace {

constexpr std::size_t kLineCountAt = 16, kLineBytes = 53, kNodeBytes = 27, kItemBBytes = 10,
                      kItemCBytes = 8;

struct CanConfStore {
  CopiedRecord record;
  std::vector<CanConfLine> lines;
};

CanConfStore &TheStore() {
  static CanConfStore *store = new CanConfStore;
  return *store;
}

// Reads the 27-byte head, then the A items, then the B items with their C items. The counts have
// to be taken from the head before the reader moves on. On false the node is left half filled, and
// the caller must drop the line that holds it.
bool Node(RecordReader &in, CanConfNode &node) {
  if (!in.Has(kNodeBytes))
    return false;
  node.head = in.Here();
  node.number = LoadU16(node.head + 4);
  const std::uint16_t countA = LoadU16(node.head + 23), countB = LoadU16(node.head + 25);
  in.Skip(kNodeBytes);
  for (std::uint16_t a = 0; a < countA; ++a) {
    if (!in.Has(4))
      return false;
    const std::uint8_t *item = in.Here();
    const std::uint8_t length = item[3];
    // An A item is 4 bytes plus its data, yet one of length 0 still takes 5 bytes. Length 3 gives
    // 7 bytes in all.
    if (!in.Skip(length ? 4u + length : 5u))
      return false;
    node.itemsA.push_back(item);
  }
  for (std::uint16_t b = 0; b < countB; ++b) {
    if (!in.Has(kItemBBytes))
      return false;
    CanConfItemB item{in.Here(), {}};
    const std::uint8_t countC = item.head[9];
    in.Skip(kItemBBytes);
    for (std::uint8_t c = 0; c < countC; ++c) {
      // The position is noted before the 8 bytes are known to be there; if they are not, the item
      // is discarded along with its node.
      item.items.push_back(in.Here());
      if (!in.Skip(kItemCBytes))
        return false;
    }
    node.itemsB.push_back(std::move(item));
  }
  return true;
}

// The node count is one byte at offset 52, so a line has at most 255 nodes. One bad node fails the
// whole line.
bool Line(RecordReader &in, CanConfLine &line) {
  if (!in.Has(kLineBytes))
    return false;
  line.head = in.Here();
  const std::uint8_t nodes = line.head[52];
  in.Skip(kLineBytes);
  for (std::uint8_t n = 0; n < nodes; ++n) {
    line.nodes.emplace_back();
    if (!Node(in, line.nodes.back()))
      return false;
  }
  return true;
}

} // namespace

std::uint32_t CanConfLoad(const std::uint8_t **position, std::uint32_t remaining) {
  CanConfRelease();
  CanConfStore &s = TheStore();
  return s.record.Load(position, remaining, "CAN", 22,
                       [&s](const std::uint8_t *data, std::size_t size) {
                         RecordReader in(data, size, kLineCountAt);
                         std::uint16_t count = 0;
                         in.U16(count);
                         std::size_t taken = in.Position();
                         for (std::uint16_t l = 0; l < count; ++l) {
                           CanConfLine line{};
                           if (!Line(in, line))
                             break;
                           s.lines.push_back(std::move(line));
                           // Stays at the end of the last complete line, so the length taken
                           // leaves out a line that broke off.
                           taken = in.Position();
                         }
                         return taken;
                       });
}

void CanConfRelease() {
  CanConfStore &s = TheStore();
  // The lines point into the record's bytes, so they go together with it.
  s.lines.clear();
  s.record.Release();
}

bool CanConfIsLoaded() {
  return TheStore().record.Loaded();
}

const std::vector<std::uint8_t> &CanConfCopy() {
  return TheStore().record.Bytes();
}

std::size_t CanConfLineCount() {
  return TheStore().lines.size();
}

const CanConfLine *CanConfLineAt(std::size_t index) {
  const std::vector<CanConfLine> &lines = TheStore().lines;
  return index < lines.size() ? &lines[index] : nullptr;
}

// With duplicate numbers the first node in record order wins; the item lookups below work the same
// way.
const CanConfNode *CanConfNodeFind(const CanConfLine &line, std::uint16_t nodeNumber) {
  for (const CanConfNode &node : line.nodes)
    if (node.number == nodeNumber)
      return &node;
  return nullptr;
}

const std::uint8_t *CanConfItemA(const CanConfNode &node, std::uint16_t itemNumber) {
  for (const std::uint8_t *item : node.itemsA)
    if (LoadU16(item) == itemNumber)
      return item;
  return nullptr;
}

const CanConfItemB *CanConfItemBFind(const CanConfNode &node, std::uint32_t key) {
  for (const CanConfItemB &item : node.itemsB)
    if (LoadU32(item.head + 1) == key)
      return &item;
  return nullptr;
}
