#pragma once
// The monitoring list and the force list of the variable services. Both
// hold entries in the 6-byte VarRef6 form {u16 area word, u16 offset, u16
// size}: an area word with bit 15 set is an area (base = word × 65536),
// else a PLC segment number whose base the program's segment entry
// answers; for size 0 the offset counts bits from the base, in 16-bit words.
//
// A write list (services 6 and 32) is u8 count, then per entry a VarRef6
// and its value (size bytes, or one byte for a bit: non-zero sets it).
//
// Both lists survive downloads: entries keep their segment and offset and
// are resolved anew each time they are used, so a list never reaches
// memory that a download freed or moved.

#include <cstdint>

#include "plclink/online/variables/var_access.h"

constexpr std::uint32_t kVarRef6Size = 6;
constexpr std::uint32_t kVarListStoreSize = 0x20000;
// Of the force list, this much is used: whole entries only.
constexpr std::uint32_t kForceListUsed = 500;
constexpr std::uint32_t kWriteListEntriesMax = 255;

// u16 count, then count VarRef6 entries.
extern std::uint8_t MonitorList[kVarListStoreSize];
extern std::uint8_t MonitorListDefined;
// A write list.
extern std::uint8_t ForceList[kVarListStoreSize];
extern std::uint8_t ForceActive;

// The size field of a VarRef6, and where its variable lies now.
std::uint32_t VarRef6Size(const std::uint8_t *entry);
VarPlace VarRef6Place(const std::uint8_t *entry, VarMemory &memory);

// Forgets both lists and zeroes their stores (kernel start).
void VarListsClear();

// Service 20: `list` is u16 count and the entries (`length` bytes). A list
// running past its bytes, or whose values could not fit an answer with the
// capture values and the overlay's records, is refused (50) and no list is
// left defined; else 0.
std::uint16_t MonitorListDefine(const std::uint8_t *list, std::uint32_t length);

// Service 5 once a list is defined: status 0, the capture values, u8 valid
// and the value of each entry, the overlay's records. Returns the length.
std::uint32_t VarListRead(std::uint8_t *answer);

// One resolved entry of a write list.
struct VarWrite {
  VarPlace place;
  const std::uint8_t *value;
};

// Resolves the write list `list` (`length` bytes) into `writes`, which has
// room for kWriteListEntriesMax entries. The number of entries, or -1 when
// an entry runs past `length` (then nothing may be written).
int VarListResolve(const std::uint8_t *list, std::uint32_t length, VarWrite *writes);
// Writes the entries; nothing at all without a program that answers its
// segments. False when an entry was not written.
bool VarListWrite(const VarWrite *writes, int count);

// Service 32: keeps the whole entries of the write list that fit in
// kForceListUsed bytes and forces them from now on; 0, or 50 (forcing
// unchanged) when an entry runs past `length`.
std::uint16_t ForceListSet(const std::uint8_t *list, std::uint32_t length);
