#include <cstring>

#include "plclink/kernel/plc_memories.h"
#include "plclink/kernel/plc_services.h"
#include "plclink/kernel/pou_table.h"
#include "plclink/libs/library_registry.h"
#include "plclink/online/download/download.h"

namespace {

// The import list starts this far behind the fixup list's end marker.
constexpr std::uint32_t kImportsBehindMarker = 2;

char missingNames[kMissingNamesSize];
std::uint32_t missingLength;
std::uint32_t missingCount;

void NoteMissing(const char *name, std::uint32_t length) {
  ++missingCount;
  // A longer list keeps the names that fit.
  if (missingLength + length + 1 > sizeof missingNames)
    return;
  std::memcpy(missingNames + missingLength, name, length + 1);
  missingLength += length + 1;
}

std::uint32_t EntryOf(const char *name) {
  if (const std::uint32_t entry = ExternalTableFind(name))
    return entry;
  return ExternalResolveByName(name);
}

// Walks the import list behind the fixup list's end marker, never past
// `end`, calling visit(name, length, slot) for each entry. Returns the
// position behind the list, or 0 when the list runs past `end`.
template <class Visit>
std::uint32_t WalkImports(std::uint32_t endMarker, std::uint32_t end, Visit visit) {
  std::uint32_t at = endMarker + kImportsBehindMarker;
  for (;;) {
    if (end == 0 || at < endMarker || at >= end)
      return 0;
    const char *name = PlcPointer<const char>(at);
    if (*name == 0)
      return at + 1;
    const void *nul = std::memchr(name, 0, end - at);
    if (nul == nullptr)
      return 0;
    const std::uint32_t length = PlcAddress(nul) - at;
    const std::uint32_t slotAt = at + length + 1;
    if (end - slotAt < 2)
      return 0;
    const std::uint8_t *slotBytes = PlcPointer(slotAt);
    at = slotAt + 2;
    visit(name, length, std::int16_t(slotBytes[0] | slotBytes[1] << 8));
  }
}

// Puts the library entry of `name` into POU slot `slot`.
void BindImport(const char *name, std::uint32_t length, std::int16_t slot) {
  // A slot outside the table (or no table at all) cannot take the entry: the
  // name counts as unbound and nothing is written.
  if (slot < 0 || slot >= std::int16_t(kPouCount) || PouAddressTable() == 0) {
    NoteMissing(name, length);
    return;
  }
  std::uint32_t entry = EntryOf(name);
  if (entry == 0) {
    entry = PlcAddress(reinterpret_cast<const void *>(&UnresolvedExternalStub));
    NoteMissing(name, length);
  }
  PouSetAddress(std::uint16_t(slot), entry);
  PouSetSize(std::uint16_t(slot), 0);
}

} // namespace

extern "C" void UnresolvedExternalStub() {}

const char *MissingNames() {
  return missingNames;
}

std::uint32_t MissingNamesLength() {
  return missingLength;
}

std::uint32_t MissingNamesCount() {
  return missingCount;
}

void MissingNamesClear() {
  missingLength = 0;
  missingCount = 0;
}

std::uint32_t ImportListEnd(std::uint32_t endMarker, std::uint32_t end) {
  return WalkImports(endMarker, end, [](const char *, std::uint32_t, std::int16_t) {});
}

std::uint32_t LinkExternals(std::uint32_t codeBase, std::uint32_t endMarker) {
  MissingNamesClear();
  return WalkImports(endMarker, CodeAreaEnd(codeBase), BindImport);
}
