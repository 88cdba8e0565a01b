#pragma once
// Symbol files (Symbols.sdb, DOWNLOAD.SDB), all fields little-endian u32
// unless stated:
//   file header (16): format 1, offset of the first chunk, version (0 or 1),
//     project id;
//   chunk header (16): kind (2 types, 3 variables, others skipped), length
//     from this header to the next, a word not used, record count;
//   type record: {kind 4, length to the next record, class, size}, u16 name
//     length n, n bytes of name; class 11, 13 or 23: one u32 more; class 9
//     (array): element type index, count m, m entries of 8 bytes. Records
//     of other kinds are skipped and count as empty types of class 29;
//   variable record: {kind 5, length (not used), type index, a word not
//     used}, u16 access (two characters), u16 segment, u32 offset, u16 name
//     length n, n bytes of name, and the next record right behind; records
//     of other kinds are skipped by their length.
// Every length, count, name length, type index and array count is checked
// against its chunk and the file; any that does not fit fails the file.

#include <cstdint>
#include <memory>

#include "plclink/online/symbols/symbol_hash.h"
#include "plclink/online/symbols/symbol_table.h"

constexpr std::uint32_t kSymbolClassStruct = 11;
constexpr std::uint32_t kSymbolClassArray = 9;
constexpr std::uint32_t kSymbolClassSkipped = 29;

// The records of one symbol file.
struct SymbolSet {
  std::uint32_t projectId = 0;
  std::uint32_t count = 0;
  // Variable records among them.
  std::uint32_t variables = 0;
  std::unique_ptr<SymbolRecord[]> records;
  // The names of the records and their types.
  std::unique_ptr<char[]> names;
  std::unique_ptr<SymbolHash> hash;
};

// Parses `size` bytes of a symbol file into *set; false when the file is
// malformed, of version 2 or later, lacks a chunk of types or variables, or
// memory is short.
bool SymbolFileParse(const std::uint8_t *bytes, std::uint32_t size, SymbolSet *set);
