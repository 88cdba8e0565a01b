#pragma once
// The "ConfConf" I/O configuration record: entries, each with a tree of
// modules holding items and channels. The store keeps a copy of the record
// and, per entry, module, channel and item, where it lies in the copy.
// Nothing in the soft PLC reads it further.

#include <cstdint>
#include <vector>

struct ConfConfChannel {
  const std::uint8_t *head; // 8 bytes: number, two kept words, item count
  std::int16_t number;
  std::vector<const std::uint8_t *> items;
};

struct ConfConfModule {
  const std::uint8_t *head; // 10 bytes: number, three kept words, item count
  std::int16_t number;
  std::vector<const std::uint8_t *> items; // u16, u8 length, u8, data
  std::vector<ConfConfChannel> channels;
  std::vector<ConfConfModule> children;
};

struct ConfConfEntry {
  std::uint16_t number;
  ConfConfModule module;
};

// Releases the record held, then takes the record at *position: returns the
// length taken (up to the end of its last complete entry) and advances the
// position by it, or returns 0 and leaves the store empty.
std::uint32_t ConfConfLoad(const std::uint8_t **position, std::uint32_t remaining);
void ConfConfRelease();

bool ConfConfIsLoaded();
const std::vector<std::uint8_t> &ConfConfCopy();
const std::vector<ConfConfEntry> &ConfConfEntries();
const ConfConfEntry *ConfConfEntryByNumber(std::uint16_t number);
// The entry whose top module has that number.
const ConfConfEntry *ConfConfEntryByModule(std::int16_t moduleNumber);
// A module anywhere in the trees.
const ConfConfModule *ConfConfModuleFind(std::int16_t moduleNumber);
const ConfConfChannel *ConfConfChannelFind(const ConfConfModule &module,
                                           std::int16_t channelNumber);
