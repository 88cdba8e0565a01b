/*
 * A chained hash from names to symbol records, with nodes taken in order from one array sized at
 * creation. SymbolHashIndex and NameCompareNoCase fold letters through the same Upper, so names
 * that compare equal also share a bucket; changing one without the other would lose entries.
 */
#include "plclink/online/symbols/symbol_hash.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Only ASCII letters fold: names in other code pages stay as they are.
char Upper(char c) {
  return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

} // namespace

int NameCompareNoCase(const char *a, const char *b) {
  for (;; ++a, ++b) {
    const char x = Upper(*a), y = Upper(*b);
    if (x != y)
      return x < y ? -1 : 1;
    if (x == 0)
      return 0;
  }
}

std::unique_ptr<SymbolHash> SymbolHashCreate(std::uint32_t count, bool copyNames) {
  std::unique_ptr<SymbolHash> hash(new (std::nothrow) SymbolHash);
  if (!hash)
    return nullptr;
  // 10 names give 15 buckets; 0 names still give one, so the modulo in SymbolHashIndex never
  // divides by 0.
  hash->buckets = count * 3 / 2 ? count * 3 / 2 : 1;
  hash->heads.reset(new (std::nothrow) std::int32_t[hash->buckets]);
  hash->nodes.reset(new (std::nothrow) SymbolHashNode[count ? count : 1]);
  if (!hash->heads || !hash->nodes)
    return nullptr;
  for (std::uint32_t i = 0; i < hash->buckets; ++i)
    hash->heads[i] = -1;
  hash->capacity = count;
  hash->copyNames = copyNames;
  return hash;
}

std::int32_t SymbolHashIndex(const SymbolHash *hash, const char *name) {
  if (!hash || hash->buckets == 0)
    return -1;
  // The order of characters does not count: "ab" and "BA" both sum to 131, bucket 11 of 15. Bytes
  // above 127 count as negative, hence the abs.
  std::int32_t sum = 0;
  for (; *name; ++name)
    sum += static_cast<signed char>(Upper(*name));
  return std::int32_t(std::uint32_t(std::abs(sum)) % hash->buckets);
}

const SymbolRecord *SymbolHashFind(const SymbolHash *hash, const char *name) {
  const std::int32_t bucket = SymbolHashIndex(hash, name);
  if (bucket < 0)
    return nullptr;
  for (std::int32_t n = hash->heads[bucket]; n >= 0; n = hash->nodes[n].next)
    if (NameCompareNoCase(hash->nodes[n].name, name) == 0)
      return hash->nodes[n].record;
  return nullptr;
}

bool SymbolHashInsert(SymbolHash *hash, const char *name, const SymbolRecord *record) {
  const std::int32_t bucket = SymbolHashIndex(hash, name);
  if (bucket < 0 || hash->used == hash->capacity || SymbolHashFind(hash, name))
    return false;
  SymbolHashNode &node = hash->nodes[hash->used];
  node.name = name;
  // Without copies the caller's name has to outlive the hash.
  if (hash->copyNames) {
    const std::size_t length = std::strlen(name) + 1;
    node.copy.reset(new (std::nothrow) char[length]);
    if (!node.copy)
      return false;
    std::memcpy(node.copy.get(), name, length);
    node.name = node.copy.get();
  }
  node.record = record;
  node.next = hash->heads[bucket];
  // The node is linked and counted last, so a failed copy leaves the chains untouched and the slot
  // free for the next insert.
  hash->heads[bucket] = std::int32_t(hash->used++);
  return true;
}

void SymbolHashFree(std::unique_ptr<SymbolHash> &hash) {
  hash.reset();
}
