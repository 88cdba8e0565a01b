#pragma once
// The name hash of the symbol table: count × 3 / 2 buckets, each a chain of
// {name, record}; names compare without regard to ASCII letter case, and a
// name already present is not inserted again (the first record keeps it).

#include <cstdint>
#include <memory>

struct SymbolRecord;

struct SymbolHashNode {
  const char *name;
  const SymbolRecord *record;
  std::int32_t next; // index of the next node of the bucket, -1 at the end
  std::unique_ptr<char[]> copy;
};

struct SymbolHash {
  std::uint32_t buckets = 0;
  std::unique_ptr<std::int32_t[]> heads;
  std::uint32_t capacity = 0;
  std::uint32_t used = 0;
  std::unique_ptr<SymbolHashNode[]> nodes;
  bool copyNames = false;
};

// A hash for `count` names; with copyNames it keeps copies of the names,
// else it points at the caller's. Null when memory is short.
std::unique_ptr<SymbolHash> SymbolHashCreate(std::uint32_t count, bool copyNames);
// False when the name is present already, the hash is full or the name
// cannot be copied.
bool SymbolHashInsert(SymbolHash *hash, const char *name, const SymbolRecord *record);
const SymbolRecord *SymbolHashFind(const SymbolHash *hash, const char *name);
void SymbolHashFree(std::unique_ptr<SymbolHash> &hash);
// The bucket of a name: |sum of its upper-cased characters as signed bytes|
// modulo the bucket count; -1 without buckets.
std::int32_t SymbolHashIndex(const SymbolHash *hash, const char *name);

// 0 when equal without regard to ASCII letter case, else the sign of the
// first difference (upper-cased).
int NameCompareNoCase(const char *a, const char *b);
