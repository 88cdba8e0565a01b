// The network-variable object dictionary: entries in one 4096-byte area.
#include "plclink/fieldio/netvar/net_dict.h"

#include <algorithm>
#include <cstring>

#include "host/kernel/memory_check.h"
#include "plclink/fieldio/netvar/net_wire.h"

namespace {

// Stores typed entries in one static area that hands out index blocks and text room from its front
// and never moves them. Calls reach an entry through Find, which checks the range, follows the
// index table to the block and computes the slot; a slot can be found and still hold no entry, so
// callers test Exists next. Entries are made by NetDictCreate, which NetDictWrite also uses for a
// missing entry. The two iterators keep positions, not pointers, in the same shared state. No lock
// is taken here, so calls must not overlap.
constexpr std::uint32_t kIndexCount = kNetDictLastIndex - kNetDictFirstIndex + 1;
constexpr std::uint32_t kIndexTableSize = 4 * kIndexCount;
constexpr std::uint32_t kBlockEntries = kNetDictLastSubindex + 1;
constexpr std::uint32_t kBlockHead = 6; // u32 link, u16 entry count
// 6 + 65 * 8 = 526 bytes. The 4028 bytes behind the 68-byte index table hold at most seven blocks,
// so not all 17 indices can be in use at once; text room comes out of the same bytes.
constexpr std::uint32_t kBlockSize = kBlockHead + kBlockEntries * sizeof(NetDictEntry);
constexpr std::uint32_t kRangeRows = 5;
constexpr std::uint32_t kNoLink = 0xFFFFFFFF;
constexpr char kDefaultName[kNetDictNameSize + 1] = "OD default Name.....";

struct Dictionary {
  alignas(4) std::uint8_t area[kNetDictAreaSize];
  std::uint32_t fill;
  NetDictRange ranges[kRangeRows];
  char name[kNetDictNameSize];
  NetDictIterator iterators[2];
  bool ready;
};

Dictionary dictionary;

// The first use fills the dictionary, so no start-up call is needed.
Dictionary &Dict() {
  if (!dictionary.ready)
    NetDictReset();
  return dictionary;
}

// Links and values are kept as 32-bit words, so an address survives the way back to a pointer only
// when it fits in 32 bits.
std::uint32_t Address(const void *at) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(at));
}

// Find uses the result without a null test. That holds because the rows set by NetDictReset span
// 0x2000 to 0x3000, more than CheckRange lets through.
std::uint8_t *AreaOf(std::uint32_t index) {
  for (const NetDictRange &row : Dict().ranges)
    if (index >= row.first && index <= row.last)
      return row.area;
  return nullptr;
}

// Takes size bytes of the area at an even offset; nullptr (fill kept) when
// the area has no room.
std::uint8_t *Allocate(std::uint32_t size) {
  Dictionary &d = Dict();
  // Compared with what is left rather than with a sum, so a huge size cannot wrap; fill never
  // exceeds the area size.
  if (size > kNetDictAreaSize - d.fill)
    return nullptr;
  std::uint8_t *at = d.area + d.fill;
  // Rounds up to the next even offset: fill 68 and size 5 give 74. Size 0 takes nothing, and the
  // place returned is then also that of the next allocation.
  d.fill = std::min(kNetDictAreaSize, (d.fill + size + 1) & ~1u);
  std::memset(at, 0, size);
  return at;
}

// An address in the index table is refused as well. For a block, the highest offset accepted is
// 4096 - 526 = 3570.
bool InsideArea(std::uint32_t address, std::uint32_t size) {
  const std::uint32_t base = Address(dictionary.area);
  return address >= base + kIndexTableSize && address - base <= kNetDictAreaSize - size;
}

// The index block of an index, its link followed.
std::uint8_t *BlockOf(std::uint8_t *area, std::uint32_t index) {
  std::uint32_t block = LoadU32(area + 4 * (index - kNetDictFirstIndex));
  if (block == 0 || !InsideArea(block, kBlockSize))
    return nullptr;
  // Blocks made by Find have link 0 and end the walk at once. The hop limit ends it even if links
  // form a ring.
  for (std::uint32_t hops = 0; hops < kIndexCount; ++hops) {
    const std::uint32_t link = LoadU32(reinterpret_cast<std::uint8_t *>(std::uintptr_t(block)));
    if (link == 0 || link == kNoLink || !InsideArea(link, kBlockSize))
      break;
    block = link;
  }
  return reinterpret_cast<std::uint8_t *>(std::uintptr_t(block));
}

std::uint16_t CheckRange(std::uint32_t index, std::uint32_t subindex) {
  if (index < kNetDictFirstIndex || index > kNetDictLastIndex)
    return kNetDictIndexRange;
  if (subindex > kNetDictLastSubindex)
    return kNetDictSubindexRange;
  return kNetDictOk;
}

// The entry's place; with create, the index block is taken on first use.
std::uint16_t Find(std::uint32_t index, std::uint32_t subindex, bool create, NetDictEntry **entry) {
  // The range check must come first: the table slot is computed by subtracting the first index,
  // which would wrap for a smaller one.
  std::uint16_t code = CheckRange(index, subindex);
  if (code != kNetDictOk)
    return code;
  std::uint8_t *area = AreaOf(index);
  std::uint8_t *block = BlockOf(area, index);
  if (!block) {
    if (!create)
      return kNetDictNotPresent;
    block = Allocate(kBlockSize);
    if (!block)
      return kNetDictAreaFull;
    StoreU16(block + 4, kBlockEntries);
    StoreU32(area + 4 * (index - kNetDictFirstIndex), Address(block));
  }
  *entry = reinterpret_cast<NetDictEntry *>(block + kBlockHead + subindex * sizeof(NetDictEntry));
  return kNetDictOk;
}

bool Exists(const NetDictEntry *entry) {
  return entry->attribute != 0 && entry->attribute != 0xFF;
}

// Attribute 0 alone makes the entry absent. The value word stays, and so does any text room it
// points to.
void Clear(NetDictEntry *entry) {
  entry->attribute = entry->type = entry->length = entry->extra = 0;
}

bool Matches(const NetDictEntry *entry, NetDictKind kind) {
  return Exists(entry) &&
         ((entry->attribute & kNetDictReference) != 0) == (kind == NetDictKind::kReferences);
}

void Fill(const NetDictEntry *entry, std::uint32_t index, std::uint32_t subindex,
          NetDictRequest *request) {
  request->index = index;
  request->subindex = subindex;
  request->attribute = entry->attribute;
  request->type = entry->type;
  request->extra = entry->extra;
  request->length = entry->length;
  request->value = entry->value;
}

// Writes the entry only after every check has passed. The reference bit is tested before the type,
// so a reference of a text type gets no room in the area; for a real text the value passed in is
// ignored and replaced by the address of zeroed room.
std::uint16_t CreateIn(NetDictEntry *entry, std::uint8_t attribute, std::uint8_t type,
                       std::uint32_t value, std::uint32_t length) {
  if (attribute == 0 || attribute == 0xFF || length > 0xFF)
    return kNetDictTypeMismatch;
  if (attribute & kNetDictReference) {
    if (!host::MemoryRegionCheck(value, length, false))
      return kNetDictAccessRefused;
  } else if (NetDictIsText(type)) {
    std::uint8_t *room = Allocate(length);
    if (!room)
      return kNetDictAreaFull;
    value = Address(room);
  } else if (length > 4) {
    return kNetDictTypeMismatch;
  }
  entry->attribute = attribute;
  entry->type = type;
  entry->length = static_cast<std::uint8_t>(length);
  entry->extra = 0;
  entry->value = value;
  return kNetDictOk;
}

} // namespace

const NetDictRange *NetDictRanges() {
  return Dict().ranges;
}

// Works on the static object directly, because Dict() would call back here while ready is still
// false. Text addresses handed out earlier no longer hold their text afterwards.
void NetDictReset() {
  Dictionary &d = dictionary;
  std::memset(d.area, 0, sizeof d.area);
  d.fill = kIndexTableSize;
  for (NetDictRange &row : d.ranges)
    row = {0x2000, 0x3000, d.area};
  // Exactly 20 characters are copied, without the terminator.
  std::memcpy(d.name, kDefaultName, kNetDictNameSize);
  for (NetDictIterator &it : d.iterators)
    it = {kNetDictFirstIndex, -1, kNetDictFirstIndex, false, kNetDictFirstIndex, -1};
  d.ready = true;
}

// The request is both question and answer: index, subindex and type go in, and it is left
// untouched on failure. With force, neither the type nor the readable bit is checked.
std::uint16_t NetDictRead(NetDictRequest *request, bool force) {
  NetDictEntry *entry;
  std::uint16_t code = Find(request->index, request->subindex, false, &entry);
  if (code != kNetDictOk)
    return code;
  if (!Exists(entry))
    return kNetDictNotPresent;
  if (!force) {
    if (request->type != entry->type)
      return kNetDictTypeMismatch;
    if (!(entry->attribute & kNetDictReadable))
      return kNetDictAccessRefused;
  }
  Fill(entry, request->index, request->subindex, request);
  return kNetDictOk;
}

std::uint16_t NetDictCreate(std::uint32_t index, std::uint32_t subindex, std::uint8_t attribute,
                            std::uint8_t type, std::uint32_t value, std::uint32_t length) {
  Dictionary &d = Dict();
  // The fill mark and the 68-byte index table are all that is needed to undo a creation, since new
  // room is only ever taken behind the fill mark.
  const std::uint32_t fill = d.fill;
  std::uint8_t table[kIndexTableSize];
  std::memcpy(table, d.area, sizeof table);
  NetDictEntry *entry;
  std::uint16_t code = Find(index, subindex, true, &entry);
  if (code != kNetDictOk)
    return code;
  // An existing value entry must be deleted before it can be made again; only a reference may be
  // replaced in place.
  if (Exists(entry) && !(entry->attribute & kNetDictReference))
    return kNetDictNotPresent;
  // A reference entry is made again; it is only given up once the new one
  // can be made.
  const NetDictEntry old = *entry;
  Clear(entry);
  code = CreateIn(entry, attribute, type, value, length);
  // Example: with 600 bytes left, the first entry of an index takes a 526-byte block, and a text
  // of 200 bytes then finds only 74. Restoring fill and table returns the block too.
  if (code != kNetDictOk) {
    *entry = old;
    d.fill = fill; // nothing half-made stays: neither the block nor text room
    std::memcpy(d.area, table, sizeof table);
  }
  return code;
}

std::uint16_t NetDictWrite(std::uint32_t index, std::uint32_t subindex, std::uint8_t attribute,
                           std::uint8_t type, std::uint8_t extra, std::uint32_t length,
                           const std::uint8_t *data) {
  if (length > 0 && !data)
    return kNetDictTypeMismatch;
  NetDictEntry *entry;
  std::uint16_t code = Find(index, subindex, false, &entry);
  if (code != kNetDictOk && code != kNetDictNotPresent)
    return code;
  bool created = false;
  // When Find reports no block, entry has not been set; the order of the two tests keeps Exists
  // from reading it.
  if (code == kNetDictNotPresent || !Exists(entry)) {
    // Check what would be stored before making the entry.
    if (!(attribute & kNetDictReference) && !NetDictIsText(type) && (length < 1 || length > 4))
      return kNetDictTypeMismatch;
    code = NetDictCreate(index, subindex, attribute, type, 0, length);
    if (code != kNetDictOk)
      return code;
    // Looked up again because the block may not have existed before the creation.
    Find(index, subindex, false, &entry);
    created = true;
  }
  // A new entry accepts its first data even when its attribute lacks the writable bit; later
  // writes are refused.
  if (!(entry->attribute & kNetDictWritable) && !created)
    return kNetDictAccessRefused;

  // The data goes to the PLC memory referred to, and the entry's own type, length and extra stay
  // as they are.
  if (entry->attribute & kNetDictReference) {
    if (length > entry->length)
      return kNetDictTypeMismatch;
    if (host::MemoryRegionWrite(entry->value, data, length) != host::RegionCopy::kDone)
      return kNetDictAccessRefused;
    return kNetDictOk;
  }
  if (NetDictIsText(entry->type)) {
    if (length > 0xFF)
      return kNetDictTypeMismatch;
    // The length field of a text is the size of its room, so only a longer text needs new room.
    // The old room is not reclaimed.
    if (length > entry->length) {
      // New room first: when the area is full the old text stays.
      std::uint8_t *room = Allocate(length);
      if (!room)
        return kNetDictAreaFull;
      entry->attribute = attribute;
      entry->type = type;
      entry->value = Address(room);
      entry->length = static_cast<std::uint8_t>(length);
    }
    std::uint8_t *text = reinterpret_cast<std::uint8_t *>(std::uintptr_t(entry->value));
    if (length > 0)
      std::memcpy(text, data, length);
    // A shorter text keeps the room's length: 4 bytes written into a room of 10 are followed by 6
    // zeros, and reads still return 10 bytes.
    std::memset(text + length, 0, entry->length - length);
    entry->extra = extra;
    return kNetDictOk;
  }
  if (length < 1 || length > 4)
    return kNetDictTypeMismatch;
  // Bytes not supplied are zero, so nothing of an earlier, longer value remains.
  std::uint8_t bytes[4] = {};
  std::memcpy(bytes, data, length);
  entry->value = LoadU32(bytes);
  entry->length = static_cast<std::uint8_t>(length);
  entry->extra = extra;
  entry->type = type;
  return kNetDictOk;
}

// The index block stays in the table, so making an entry at this index again takes no new block.
std::uint16_t NetDictDelete(std::uint32_t index, std::uint32_t subindex) {
  NetDictEntry *entry;
  std::uint16_t code = Find(index, subindex, false, &entry);
  if (code != kNetDictOk)
    return code;
  if (!Exists(entry))
    return kNetDictNotPresent;
  Clear(entry);
  return kNetDictOk;
}

// Works on a copy of the entry as filled in by a read or an iterator, so use it before the
// dictionary is changed or emptied.
std::uint16_t NetDictData(const NetDictRequest &entry, std::uint8_t *out, std::uint32_t room,
                          std::uint32_t *length) {
  if (!(entry.attribute & kNetDictReference) && !NetDictIsText(entry.type)) {
    std::uint8_t value[4];
    // All 4 bytes are given whatever the entry's length, even for a value written with 2.
    StoreU32(value, entry.value);
    *length = std::min<std::uint32_t>(4, room);
    std::memcpy(out, value, *length);
    return kNetDictOk;
  }
  // Data longer than the room is cut short without an error; length tells how much was copied.
  const std::uint32_t n = std::min(entry.length, room);
  if ((entry.attribute & kNetDictReference) && !host::MemoryRegionCheck(entry.value, n, false))
    return kNetDictAccessRefused;
  if (n > 0)
    std::memcpy(out, reinterpret_cast<const void *>(std::uintptr_t(entry.value)), n);
  *length = n;
  return kNetDictOk;
}

// Iterators --------------------------------------------------------------------

NetDictIterator &NetDictIter(NetDictKind kind) {
  // The comparison serves as the array index: 0 for values, 1 for references.
  return Dict().iterators[kind == NetDictKind::kReferences];
}

void NetDictIterStart(NetDictKind kind, std::uint32_t index, bool singleIndex) {
  NetDictIterator &it = NetDictIter(kind);
  // An index out of range starts at 0x2000 instead of failing, so callers that must reject it
  // check beforehand.
  if (index < kNetDictFirstIndex || index > kNetDictLastIndex)
    index = kNetDictFirstIndex;
  it = {index, -1, index, singleIndex, index, -1};
}

// Because the iterator holds only a position, the entry just found may be deleted before the next
// call.
std::uint16_t NetDictIterNext(NetDictKind kind, NetDictRequest *found) {
  NetDictIterator &it = NetDictIter(kind);
  it.savedIndex = it.index;
  it.savedSubindex = it.subindex;
  const std::uint32_t last = it.singleIndex ? it.startIndex : kNetDictLastIndex;
  std::int32_t subindex = it.subindex + 1;
  // Only the first index is entered midway; the loop step sets subindex to 0 for the others. From
  // 0x2001, subindex 64, the inner loop has nothing left and the search goes on at 0x2002,
  // subindex 0.
  for (std::uint32_t index = it.index; index <= last; ++index, subindex = 0) {
    for (; subindex <= static_cast<std::int32_t>(kNetDictLastSubindex); ++subindex) {
      NetDictEntry *entry;
      if (Find(index, static_cast<std::uint32_t>(subindex), false, &entry) != kNetDictOk)
        break; // no block for this index
      if (!Matches(entry, kind))
        continue;
      it.index = index;
      it.subindex = subindex;
      Fill(entry, index, static_cast<std::uint32_t>(subindex), found);
      return kNetDictOk;
    }
  }
  // Parks the position at the very end, so further calls keep finding nothing until
  // NetDictIterStart.
  it.index = last;
  it.subindex = static_cast<std::int32_t>(kNetDictLastSubindex);
  return kNetDictNotPresent;
}

// Goes back one step only, since each next overwrites the saved position.
void NetDictIterRestore(NetDictKind kind) {
  NetDictIterator &it = NetDictIter(kind);
  it.index = it.savedIndex;
  it.subindex = it.savedSubindex;
}

namespace {

std::uint16_t NextWithMore(NetDictKind kind, NetDictRequest *entry) {
  std::uint16_t code = NetDictIterNext(kind, entry);
  if (code != kNetDictOk)
    return code;
  NetDictIterator &it = NetDictIter(kind);
  // Looking ahead moves the iterator and its saved position. Putting the whole copy back lets
  // NetDictIterRestore still undo the first next.
  const NetDictIterator keep = it;
  NetDictRequest further;
  const bool more = NetDictIterNext(kind, &further) == kNetDictOk;
  it = keep;
  // Success with more to come is 0x8000, not kNetDictOk, so callers must mask that bit before
  // comparing.
  return more ? static_cast<std::uint16_t>(code | 0x8000) : code;
}

} // namespace

std::uint16_t NetDictValueNext(NetDictRequest *entry) {
  return NextWithMore(NetDictKind::kValues, entry);
}

std::uint16_t NetDictReferenceNext(NetDictRequest *entry) {
  return NextWithMore(NetDictKind::kReferences, entry);
}

// Name -------------------------------------------------------------------------

void NetDictNameSet(const char *name, std::uint32_t length) {
  Dictionary &d = Dict();
  std::uint32_t n = 0;
  // The length is tested before the character, so name is not read past its end; a NUL ends it
  // early.
  for (; n < kNetDictNameSize && n < length && name[n]; ++n)
    d.name[n] = name[n];
  for (; n < kNetDictNameSize; ++n)
    d.name[n] = '\0';
}

// A name of the full 20 characters comes back without a terminator.
void NetDictNameGet(char name[kNetDictNameSize]) {
  std::memcpy(name, Dict().name, kNetDictNameSize);
}
