#pragma once
// Variable lists: defined once by the HMI, read with one request pack whose
// parts are the list's read blocks. Items that lie back to back in one
// group, area and format are merged into blocks when the list is defined, so
// that a read costs one PLC transfer per block; the values go back to the
// HMI in the order it listed the items.

#include <cstdint>
#include <memory>

#include "host/hmi/hmi_abi.h"

constexpr unsigned kListCount = 256;
// Item and block counts are 16-bit signed numbers.
constexpr std::uint16_t kMaxListItems = 32767;

// One item as the list keeps it, its element index folded into offset (and
// for Bit into bit).
struct ListItem {
  std::uint16_t group = 0;
  std::uint16_t area = 0;
  std::uint16_t format = 0;
  std::uint64_t offset = 0;
  std::uint32_t bit = 0;
  double position = 0; // the folded byte offset
};

// A run of items read with one request: `count` elements from offset (and
// bit), the values of the items order[first] .. order[first + count - 1].
struct ListBlock {
  std::uint16_t group = 0;
  std::uint64_t offset = 0;
  std::uint32_t bit = 0;
  std::uint16_t area = 0;
  std::uint16_t format = 0;
  std::uint16_t count = 0;
  std::uint16_t first = 0;
};

struct DriverList {
  std::int16_t itemCount = 0;
  std::unique_ptr<ListItem[]> items;      // in the HMI's order
  std::unique_ptr<std::uint16_t[]> order; // item numbers in sorted order
  std::int16_t blockCount = 0;
  std::unique_ptr<ListBlock[]> blocks;
  RequestNotifier *notifier = nullptr; // of the list's last StartListRead
};

// Stores the items into the list (which must be empty), sorts them and
// builds its blocks; false when memory is short. Every item's descriptor must
// be valid.
bool DrvListBuild(DriverList &list, const VarListItem *items, std::uint16_t count);

// Puts n values of a block (sorted order, starting at sorted position first)
// back at their items' places in values, each cast to its item's format.
void ListValuesUnsort(const double *gathered, double *values, std::uint16_t n,
                      const DriverList &list, std::uint16_t first);

std::int16_t DrvDefineList(VarListItem *items, std::uint16_t count, std::uint8_t listId);
std::uint16_t DrvStartListRead(std::uint8_t listId, RequestNotifier *notifier);

// TX thread: serves a queued list read, block by block.
void DrvServeListRead(std::uint8_t pack, std::uint8_t listId);

// Under DriverMutex, for a pack of a list read: stores the values of the
// block being served into the pack's results (negative when the part failed
// instead), and names the variable of that block for an error text.
std::int16_t DrvListStorePart(std::uint8_t pack, const double *values, std::uint16_t count);
void DrvListPartVariable(std::uint8_t pack, unsigned &area, unsigned &format,
                         std::uint32_t &offset);
// The notifier of the list's last StartListRead (null when none).
RequestNotifier *DrvListNotifier(std::uint8_t listId);

// Open: every list undefined. Close: every list's storage freed.
void DrvListsReset();
void DrvListsFree();
