#pragma once
// The special data of a "CommConf" node, by kind, with the pool bytes each
// kind reserves.

#include <cstdint>

#include "plclink/fieldio/io_config/commconf_pool.h"
#include "plclink/fieldio/io_config/record_reader.h"

// Kind 2 is kept in one fixed reservation; its length-prefixed blocks must
// fit in it.
constexpr std::uint32_t kCommConfKind2Bytes = 1128;

// Kind 4: a head, a table of A items (kept as on the wire), a table of B
// items each with its C items.
struct CommConfListHead {
  std::uint8_t kept8a, kept8b;
  std::uint32_t first32a;
  std::uint16_t first16;
  std::uint32_t first32b;
  std::uint32_t second32a;
  std::uint16_t second16;
  std::uint32_t second32b;
  std::uint16_t countA;
  std::uint16_t countB;
  std::uint8_t **itemsA;
  struct CommConfListItemB **itemsB;
};
static_assert(sizeof(CommConfListHead) == 40, "a 40-byte reservation");

struct CommConfListItemC {
  std::uint8_t kept8a;
  std::uint16_t kept16a;
  std::uint16_t kept16b;
  std::uint32_t kept32;
  std::uint8_t kept8b;
};
static_assert(sizeof(CommConfListItemC) == 16, "16 bytes per C item");

// A B item: 16 bytes, then its countC C items.
struct CommConfListItemB {
  std::uint8_t kept8a;
  std::uint32_t kept32;
  std::uint8_t kept8b;
  std::uint16_t kept16;
  std::uint8_t kept8c;
  std::uint8_t countC;

  CommConfListItemC *Items() { return reinterpret_cast<CommConfListItemC *>(this + 1); }
};
static_assert(sizeof(CommConfListItemB) == 16, "16 bytes and 16 per C item");

// Parses the special data of one node (kind 6 and above: none; kind 0:
// size raw bytes; kinds 1 to 5 by their structure) into the pool. out is
// the first reservation (null for none). False when the pool runs out or
// the data do not fit the record or their reservation.
bool CommConfParseSpecial(RecordReader &in, CommConfPool &pool, std::uint16_t kind,
                          std::uint32_t size, void *&out);
