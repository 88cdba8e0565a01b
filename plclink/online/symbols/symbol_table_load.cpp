// Loading the symbol table; the kernel calls it at the boot load, service 67
// for the file the programming system sent, and empties the table at its
// start and before every download.
#include <cstring>
#include <new>

#include "plclink/kernel/plc_program.h"
#include "plclink/libs/file_layer.h"
#include "plclink/online/symbols/symbol_table.h"
#include "plclink/online/symbols/symbol_table_state.h"

namespace {

constexpr std::size_t kFileNameMax = 254;
constexpr const char *kSymbolsFile = "Symbols.sdb";
constexpr const char *kDownloadFile = "DOWNLOAD.SDB";

// The whole file, or null when it cannot be read whole.
std::unique_ptr<std::uint8_t[]> ReadWhole(std::uint32_t handle, const char *name,
                                          std::uint32_t *size) {
  *size = FileGetSize(name);
  std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[*size + 1]);
  if (!bytes || (*size && FileRead(handle, bytes.get(), *size) != *size))
    return nullptr;
  return bytes;
}

// The records' hash; false when memory is short.
bool HashBuild(SymbolSet *set) {
  set->hash = SymbolHashCreate(set->count, false);
  if (!set->hash)
    return false;
  for (std::uint32_t i = 0; i < set->count; ++i)
    if (set->records[i].name[0])
      SymbolHashInsert(set->hash.get(), set->records[i].name, &set->records[i]);
  return true;
}

} // namespace

std::uint8_t SymbolTableLoad(const char *fileName) {
  char name[kFileNameMax + 1];
  std::uint32_t handle = 0;
  if (fileName) {
    std::strncpy(name, fileName, kFileNameMax);
    name[kFileNameMax] = 0;
    handle = FileOpen(name, "r");
  } else {
    std::strcpy(name, kSymbolsFile);
    handle = FileOpen(name, "r");
    if (!handle) {
      std::strcpy(name, kDownloadFile);
      handle = FileOpen(name, "r");
    }
  }
  if (!handle)
    return 0;
  FileHolder file(handle);
  SymbolTableReplace(nullptr);
  std::uint32_t size = 0;
  const std::unique_ptr<std::uint8_t[]> bytes = ReadWhole(file.get(), name, &size);
  std::unique_ptr<SymbolSet> set(new (std::nothrow) SymbolSet);
  if (!bytes || !set || !SymbolFileParse(bytes.get(), size, set.get()) ||
      set->projectId != PlcGetProjectId() || set->variables == 0 || !HashBuild(set.get()))
    return 0;
  SymbolTableReplace(std::move(set));
  return 1;
}

void SymbolTableClear() {
  SymbolTableReplace(nullptr);
}

void SymbolTableUnload() {
  SymbolTableReplace(nullptr);
}
