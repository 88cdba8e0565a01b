#pragma once
// The "CommConf" I/O configuration: a tree of nodes parsed from the
// downloaded record into a fixed pool (commconf_pool.h). The I/O management
// builds its entries from this tree.
//
// A parse never reads past the length it is given. When the pool runs out,
// the record ends early or a list nests too deep, the parse ends there: a
// node stays in its parent's table once its own fields, parameters and
// special data are complete, and every count in the tree is the number of
// entries its table really holds.

#include <cstddef>
#include <cstdint>

// A parameter: a 16-byte head, the data right behind it.
struct CommConfParam {
  std::uint32_t kept32;
  std::uint16_t number;
  std::uint8_t kept8;
  std::uint16_t kept16;
  std::uint32_t length;

  const std::uint8_t *Data() const { return reinterpret_cast<const std::uint8_t *>(this + 1); }
};
static_assert(sizeof(CommConfParam) == 16, "the data start 16 bytes in");

struct CommConfConnector {
  std::uint8_t kept8;
  std::uint32_t kept32a;
  std::uint16_t kept16a;
  std::uint32_t kept32b;
  std::uint16_t kept16b;
  std::uint32_t kept32c;
  std::uint16_t parameterCount;
  CommConfParam **parameters;
};
static_assert(sizeof(CommConfConnector) == 32, "a 32-byte reservation");

struct CommConfNode {
  std::uint8_t first;
  std::uint32_t type;
  std::uint16_t number;
  std::uint16_t specialKind;
  std::uint8_t kept8a;
  std::uint32_t kept32;
  std::uint8_t kept8b;
  std::uint32_t inputBitAddress;
  std::uint32_t inputBitSize;
  std::uint32_t outputBitAddress;
  std::uint32_t outputBitSize;
  std::uint32_t extraWord; // version 1 records only
  std::uint32_t memoryBitAddress;
  std::uint32_t memoryBitSize;
  std::uint16_t parameterCount;
  std::uint32_t specialSize;
  std::uint16_t connectorCount;
  std::uint16_t childCount;
  CommConfParam **parameters;
  void *special; // the first reservation of the special data, null for none
  CommConfConnector **connectors;
  CommConfNode **children;
};
static_assert(sizeof(CommConfNode) == 80, "an 80-byte reservation");

// Parses a "CommConf" record of remaining bytes. Returns 0 when the record
// is not named "CommConf"; otherwise the bytes parsed (versions 0 and 1) or
// size + 15 (versions 2 and up, not parsed), never more than remaining. The
// loaded flag is cleared first, whatever the record.
std::uint32_t CommConfLoad(const std::uint8_t *record, std::uint32_t remaining);
// Empties the store: pool, root, name and flags.
void CommConfRelease();

bool CommConfIsLoaded();
const char *CommConfName(); // the kept name, 20 bytes
CommConfNode *CommConfRoot();
std::uint8_t CommConfKind();
std::uint32_t CommConfSize();
std::uint32_t CommConfVersion();
// A 44-byte block kept with the configuration that no record fills.
const std::uint8_t *CommConfBlock();
// Bytes of the pool in use (for checks in tests).
std::uint32_t CommConfPoolFill();
