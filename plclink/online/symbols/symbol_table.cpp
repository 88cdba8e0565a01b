/*
 * Keeps the one installed symbol set and answers lookups from it; a record returned by SymbolFind
 * lives only until SymbolTableReplace installs the next set.
 */
#include "plclink/online/symbols/symbol_table.h"

#include "plclink/online/symbols/symbol_table_state.h"

namespace {

struct SymbolTableState {
  std::unique_ptr<SymbolSet> set;
  bool loaded = false;
  bool available = false;
};
SymbolTableState table;

} // namespace

void SymbolTableReplace(std::unique_ptr<SymbolSet> set) {
  // The flags are taken before the move, which leaves set null.
  table.loaded = table.available = set != nullptr;
  table.set = std::move(set);
}

std::uint8_t SymbolTableLoaded() {
  return table.loaded ? 1 : 0;
}

const SymbolRecord *SymbolFind(const char *name) {
  return table.available ? SymbolHashFind(table.set->hash.get(), name) : nullptr;
}

bool SymbolTableProjectId(std::uint32_t *projectId) {
  if (!table.available)
    return false;
  *projectId = table.set->projectId;
  return true;
}
