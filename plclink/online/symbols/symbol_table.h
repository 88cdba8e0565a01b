#pragma once
// The symbol table: the variables of the symbol file that belongs to the
// loaded program (same project id), found by name for service 83.

#include <cstdint>

struct SymbolRecord {
  // "" for a record of another kind than a variable.
  const char *name;
  // The type's name, "DATA" for structures and arrays of them, "NONE" for a
  // record of another kind.
  const char *typeName;
  // 29 for a record of another kind, else 0.
  std::uint32_t classMark;
  std::uint16_t segment;
  // A bit number when the size is 0.
  std::uint32_t offset;
  std::uint32_t size;
  // "n" no access, "r" read only, anything else read and write.
  char access[2];
};

// Loads `fileName` (at most 254 characters), or without a name
// "Symbols.sdb" when it opens, else "DOWNLOAD.SDB". 1 when the file was
// whole, belongs to the loaded program and names a variable; else 0 and
// the table is empty, except when the file cannot be opened: then the
// table stays as it was.
std::uint8_t SymbolTableLoad(const char *fileName);
// Empties the table (kernel start).
void SymbolTableClear();
// Frees the table (before a download is streamed).
void SymbolTableUnload();
std::uint8_t SymbolTableLoaded();
// Null when the name is unknown or no table is loaded.
const SymbolRecord *SymbolFind(const char *name);
// The project id of the table's file; false when no table is available.
bool SymbolTableProjectId(std::uint32_t *projectId);
