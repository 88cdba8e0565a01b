#pragma once
// The network-variable object dictionary: typed entries by index (0x2000 to
// 0x2010) and subindex (0 to 64) in one 4096-byte area. An entry carries its
// value (a 32-bit word, or a text kept in the area) or refers to PLC memory.
//
// Area layout: the index table (17 pointers, one per index, 0 = absent), then
// index blocks and text room in the order they were taken, each at an even
// offset. An index block: u32 link, u16 entry count (65), 65 entries. Text
// room that is given up is not taken again until the dictionary is emptied.

#include <cstddef>
#include <cstdint>

// Result codes.
constexpr std::uint16_t kNetDictOk = 0;
constexpr std::uint16_t kNetDictTypeMismatch = 1;
constexpr std::uint16_t kNetDictNotPresent = 2; // or already present, for create
constexpr std::uint16_t kNetDictIndexRange = 3;
constexpr std::uint16_t kNetDictSubindexRange = 4;
constexpr std::uint16_t kNetDictAreaFull = 5;
constexpr std::uint16_t kNetDictAccessRefused = 6;
constexpr std::uint16_t kNetDictTelegramFailed = 7;
constexpr std::uint16_t kNetDictClearFailed = 8;

// Attribute bits; an entry with attribute 0 or 255 does not exist.
constexpr std::uint8_t kNetDictReadable = 1u << 0;
constexpr std::uint8_t kNetDictWritable = 1u << 1;
constexpr std::uint8_t kNetDictReference = 1u << 2;
constexpr std::uint8_t kNetDictServerAttribute = 0x43; // what network writes create

constexpr std::uint32_t kNetDictFirstIndex = 0x2000;
constexpr std::uint32_t kNetDictLastIndex = 0x2010;
constexpr std::uint32_t kNetDictLastSubindex = 64;
constexpr std::uint32_t kNetDictAreaSize = 4096;
constexpr std::uint32_t kNetDictNameSize = 20;

inline bool NetDictIsText(std::uint8_t type) {
  return type == 9 || type == 10;
}

struct NetDictRange {
  std::uint16_t first;
  std::uint16_t last;
  std::uint8_t *area;
};

#pragma pack(push, 1)
struct NetDictEntry {
  std::uint8_t attribute;
  std::uint8_t type;
  std::uint8_t length;
  std::uint8_t extra;
  std::uint32_t value; // the value, or the address of the text or the referenced data
};
#pragma pack(pop)
static_assert(sizeof(NetDictEntry) == 8 && offsetof(NetDictEntry, value) == 4,
              "NetDictEntry layout");

// What a read asks for and gets.
struct NetDictRequest {
  std::uint32_t index;
  std::uint32_t subindex;
  std::uint8_t attribute;
  std::uint8_t type;
  std::uint8_t extra;
  std::uint32_t length;
  std::uint32_t value;
};

// The five range rows (all naming the one area).
const NetDictRange *NetDictRanges();

// Empties the area and gives the name its first text (start of a test, a
// new project).
void NetDictReset();

std::uint16_t NetDictRead(NetDictRequest *request, bool force);
std::uint16_t NetDictCreate(std::uint32_t index, std::uint32_t subindex, std::uint8_t attribute,
                            std::uint8_t type, std::uint32_t value, std::uint32_t length);
std::uint16_t NetDictWrite(std::uint32_t index, std::uint32_t subindex, std::uint8_t attribute,
                           std::uint8_t type, std::uint8_t extra, std::uint32_t length,
                           const std::uint8_t *data);
std::uint16_t NetDictDelete(std::uint32_t index, std::uint32_t subindex);

// The entry's data: a value entry's 4-byte value, a text's bytes or the
// referenced bytes (checked against the PLC's memory), at most room bytes.
// 0 with the byte count, or the code why not.
std::uint16_t NetDictData(const NetDictRequest &entry, std::uint8_t *out, std::uint32_t room,
                          std::uint32_t *length);

// Iterators over value entries and over reference entries.
struct NetDictIterator {
  std::uint32_t index;
  std::int32_t subindex; // -1: before the first
  std::uint32_t startIndex;
  bool singleIndex;
  std::uint32_t savedIndex;
  std::int32_t savedSubindex;
};
enum class NetDictKind { kValues, kReferences };
NetDictIterator &NetDictIter(NetDictKind kind);
void NetDictIterStart(NetDictKind kind, std::uint32_t index, bool singleIndex);
// The next entry of the kind after the current position (its position saved
// first); kNetDictNotPresent when none is left.
std::uint16_t NetDictIterNext(NetDictKind kind, NetDictRequest *entry);
// Back to the position before the last next.
void NetDictIterRestore(NetDictKind kind);
// As next, with 0x8000 added when a further entry follows.
std::uint16_t NetDictValueNext(NetDictRequest *entry);
std::uint16_t NetDictReferenceNext(NetDictRequest *entry);

// The name: set copies at most 20 characters (no terminator needed).
void NetDictNameSet(const char *name, std::uint32_t length);
void NetDictNameGet(char name[kNetDictNameSize]);

// The binary command interpreter: requestLength bytes of request; the answer
// never runs past answerSize. Returns the answer's status word.
std::uint16_t NetDictCommand(std::uint8_t *answer, const std::uint8_t *request,
                             std::uint32_t requestLength, std::uint32_t answerSize,
                             std::uint32_t *answerLength);
// The text front end: a command line in, the answer (bytes 146 0 0 4 0 0 0,
// the text, a NUL) out; returns the answer's length.
std::uint32_t NetDictTextCommand(std::uint8_t *answer, std::uint32_t answerSize,
                                 const char *command);
