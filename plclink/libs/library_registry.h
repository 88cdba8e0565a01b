#pragma once
// The names downloaded PLC programs import and the library entries they bind
// to. The table is searched first; the second registry answers only names
// the table lacks.

#include <cstddef>
#include <cstdint>

struct __attribute__((packed)) ExternalFunctionRow {
  char name[32]; // NUL-terminated, NUL-padded
  std::uint32_t entry;
};
static_assert(sizeof(ExternalFunctionRow) == 36, "a 32-byte name and the entry");
static_assert(offsetof(ExternalFunctionRow, entry) == 32, "the entry follows the name");

constexpr std::size_t kExternalTableRows = 119;
// The rows and, behind them, the end row (empty name, entry 0).
extern const ExternalFunctionRow ExternalFunctionTable[kExternalTableRows + 1];

// The entry of a name of the table, compared byte for byte up to the end
// row; 0 when the table has no such row.
std::uint32_t ExternalTableFind(const char *name);
// The entry of one of the names the table lacks; 0 for any other name.
std::uint32_t ExternalResolveByName(const char *name);

// The names of the second registry, in its order (for checks).
constexpr std::size_t kExternalResolveNames = 88;
const char *ExternalResolveName(std::size_t index);
