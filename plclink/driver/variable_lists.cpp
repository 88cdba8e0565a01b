#include "plclink/driver/variable_lists.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <utility>

#include "plclink/driver/plc_formats.h"
#include "plclink/driver/plc_transfer.h"
#include "plclink/driver/request_packs.h"
#include "plclink/kernel/code_lock.h"

namespace {

DriverList DriverLists[kListCount];

// A list read still queued when its list was defined again cannot be served
// with blocks it was not started with: it fails, naming the block it was at.
bool PackIsStale[kPackCount];
ListBlock StaleBlock[kPackCount];

// The TX thread's working values: one block's worth.
double BlockValues[kMaxValuesPerRequest];

template <class T> std::unique_ptr<T[]> Allocate(std::size_t count) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
}

bool SortsBefore(const ListItem &a, const ListItem &b) {
  if (a.group != b.group)
    return a.group < b.group;
  if (a.area != b.area)
    return a.area < b.area;
  if (a.format != b.format)
    return a.format < b.format;
  return a.position < b.position;
}

// Bit items, and items of a format outside the table, always stand alone.
bool Joins(const ListItem &previous, const ListItem &item, const ListBlock &block) {
  if (item.format == kFormatBit || !FormatIsValid(item.format))
    return false;
  return item.group == previous.group && item.area == previous.area &&
         item.format == previous.format &&
         item.position == previous.position + FormatTable[item.format].elementSize &&
         block.count < FormatMaxCount(item.format);
}

ListBlock BlockOpenedBy(const ListItem &item, std::uint16_t sortedPosition) {
  ListBlock block;
  block.group = item.group;
  block.offset = item.offset;
  block.bit = item.bit;
  block.area = item.area;
  block.format = item.format;
  block.count = 1;
  block.first = sortedPosition;
  return block;
}

// Walks the items in sorted order and returns the number of blocks; fills
// blocks when given.
std::int16_t WalkBlocks(const DriverList &list, ListBlock *blocks) {
  std::int16_t count = 0;
  ListBlock current;
  for (std::uint16_t s = 0; s < std::uint16_t(list.itemCount); ++s) {
    const ListItem &item = list.items[list.order[s]];
    if (s > 0 && Joins(list.items[list.order[s - 1]], item, current)) {
      ++current.count;
    } else {
      current = BlockOpenedBy(item, s);
      ++count;
    }
    if (blocks)
      blocks[count - 1] = current;
  }
  return count;
}

PlcRequest RequestOf(const ListBlock &block) {
  PlcRequest request;
  request.group = block.group;
  request.area = block.area;
  request.format = block.format;
  request.offset = block.offset;
  request.bit = block.bit;
  request.count = block.count;
  return request;
}

// Under DriverMutex: a new definition (or none) takes the list's place; its
// reads still queued will fail.
void ReplaceList(std::uint8_t listId, DriverList &&replacement) {
  DriverList &list = DriverLists[listId];
  for (unsigned number = 0; number < kPackCount; ++number) {
    const DriverPack &pack = DriverPacks[number];
    if (pack.status.state != kPackQueued || pack.request.single || pack.request.group != listId ||
        PackIsStale[number])
      continue;
    PackIsStale[number] = true;
    const std::uint16_t block = pack.status.partsDone;
    StaleBlock[number] = block < list.blockCount ? list.blocks[block] : ListBlock{};
  }
  replacement.notifier = list.notifier;
  list = std::move(replacement);
}

// Under DriverMutex: the request of the list read's next block, or false
// when nothing is left to serve.
bool NextBlock(std::uint8_t number, std::uint8_t listId, PlcRequest &request) {
  const PackStatus &status = DriverPacks[number].status;
  if (status.state != kPackQueued)
    return false; // done, or failed: the remaining blocks would be discarded
  const DriverList &list = DriverLists[listId];
  if (PackIsStale[number] || status.partsDone >= list.blockCount) {
    DrvPackError(number, &kErrorUnknown, 1);
    return false;
  }
  request = RequestOf(list.blocks[status.partsDone]);
  return true;
}

} // namespace

bool DrvListBuild(DriverList &list, const VarListItem *items, std::uint16_t count) {
  list.itemCount = std::int16_t(count);
  if (count == 0)
    return true;
  list.items = Allocate<ListItem>(count);
  list.order = Allocate<std::uint16_t>(count);
  if (!list.items || !list.order)
    return false;
  for (std::uint16_t i = 0; i < count; ++i) {
    const VarDescriptor &var = *items[i].var;
    ListItem &item = list.items[i];
    item.group = var.group;
    item.area = var.area;
    item.format = var.format;
    item.offset = var.offset;
    item.bit = var.bit;
    item.position = ElementPosition(item.format, item.offset, item.bit, items[i].index);
    list.order[i] = i;
  }
  std::stable_sort(list.order.get(), list.order.get() + count,
                   [&list](std::uint16_t a, std::uint16_t b) {
                     return SortsBefore(list.items[a], list.items[b]);
                   });
  list.blockCount = WalkBlocks(list, nullptr);
  list.blocks = Allocate<ListBlock>(std::size_t(list.blockCount));
  if (!list.blocks)
    return false;
  WalkBlocks(list, list.blocks.get());
  return true;
}

void ListValuesUnsort(const double *gathered, double *values, std::uint16_t n,
                      const DriverList &list, std::uint16_t first) {
  if (n == 0)
    return;
  // The items of a block share its format.
  const unsigned format = list.items[list.order[first]].format;
  const FormatCast cast(format);
  for (std::uint16_t k = 0; k < n; ++k) {
    const std::uint16_t item = list.order[first + k];
    if (cast.Keeps(&gathered[k]))
      std::memcpy(&values[item], &gathered[k], sizeof(double));
    else
      values[item] = ValueNormalize(format, gathered[k]);
  }
}

// A refused definition leaves the list undefined, so that a list the HMI
// meant to replace is never read with its old items.
std::int16_t DrvDefineList(VarListItem *items, std::uint16_t count, std::uint8_t listId) {
  std::int16_t result = 0;
  DriverList list;
  if (count > kMaxListItems)
    result = kResultNoMemory;
  else if (count > 0 && (!items || std::any_of(items, items + count,
                                               [](const VarListItem &item) { return !item.var; })))
    result = kResultNullPointer;
  else if (!DrvListBuild(list, items, count))
    result = kResultNoMemory;
  if (result != 0)
    list = DriverList{};
  DriverLock lock;
  ReplaceList(listId, std::move(list));
  return result;
}

std::uint16_t DrvStartListRead(std::uint8_t listId, RequestNotifier *notifier) {
  DriverLock lock;
  DriverList &list = DriverLists[listId];
  if (list.blockCount <= 0)
    return std::uint16_t(-6); // the list has no read blocks
  list.notifier = notifier;
  PackRequest request;
  request.single = 0;
  request.group = listId;
  request.count = std::uint16_t(list.itemCount);
  // The TX thread cannot take the pack before the lock is released.
  const std::uint8_t number = DrvQueuePack(request, std::uint16_t(list.blockCount));
  PackIsStale[number] = false;
  return number;
}

// The whole read is one hold of DriverMutex, as a definition is: a kernel
// wait per block would cost more than the block's copy. The code lock comes
// first, so the HMI's calls wait for this copy at most, never for a
// download.
void DrvServeListRead(std::uint8_t number, std::uint8_t listId) {
  CodeLockReader code;
  DriverLock lock;
  PlcRequest request;
  while (NextBlock(number, listId, request)) {
    if (PlcRequestRead(request, BlockValues) == 0)
      DrvPackStore(number, BlockValues, request.count);
    else
      DrvPackError(number, &kErrorProtocol, 1);
  }
}

std::int16_t DrvListStorePart(std::uint8_t number, const double *values, std::uint16_t count) {
  PackStatus &status = DriverPacks[number].status;
  const DriverList &list = DriverLists[std::uint8_t(DriverPacks[number].request.group)];
  const std::uint16_t block = status.partsDone;
  if (PackIsStale[number] || block >= list.blockCount || count != list.blocks[block].count) {
    DrvPackError(number, &kErrorUnknown, 1);
    return -1;
  }
  if (!status.results) {
    status.results = new (std::nothrow) double[std::size_t(list.itemCount)]();
    if (!status.results) {
      DrvPackError(number, &kErrorUnknown, 1);
      return -1;
    }
    status.valueCount = std::uint16_t(list.itemCount);
  }
  ListValuesUnsort(values, status.results, count, list, list.blocks[block].first);
  return std::int16_t(count);
}

void DrvListPartVariable(std::uint8_t number, unsigned &area, unsigned &format,
                         std::uint32_t &offset) {
  const DriverPack &pack = DriverPacks[number];
  const DriverList &list = DriverLists[std::uint8_t(pack.request.group)];
  const std::uint16_t block = pack.status.partsDone;
  const ListBlock *named = PackIsStale[number]       ? &StaleBlock[number]
                           : block < list.blockCount ? &list.blocks[block]
                                                     : nullptr;
  if (!named)
    return;
  area = named->area;
  format = named->format;
  offset = std::uint32_t(named->offset);
}

RequestNotifier *DrvListNotifier(std::uint8_t listId) {
  return DriverLists[listId].notifier;
}

void DrvListsReset() {
  DrvListsFree();
  std::fill(std::begin(PackIsStale), std::end(PackIsStale), false);
}

void DrvListsFree() {
  for (DriverList &list : DriverLists)
    list = DriverList{};
}
