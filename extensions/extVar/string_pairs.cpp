/*
 * Turns the numbered lines of the INI file into a table of tag index pairs. LoadStringPairs reads
 * each line, ParsePairLine splits it and TagOf looks up the two names in use; Find later searches
 * the finished table in line order. A refused line keeps its slot, so table lines and file keys
 * carry the same numbers.
 */
#include "extensions/extVar/string_pairs.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "extensions/extVar/ext_console.h"
#include "host/hmi/hmi_abi.h"
#include "host/kernel/profile.h"

namespace {

constexpr const char kSection[] = "String";

const char *FaultText(PairLineFault fault) {
  switch (fault) {
  case PairLineFault::kEmpty:
    return "missing";
  case PairLineFault::kNoComma:
    return "no comma";
  case PairLineFault::kOneComma:
    return "one comma only";
  default:
    return "";
  }
}

// The tag index of a name; a name that is no tag is reported.
std::uint16_t TagOf(const char *plugin, const char *key, const std::string &name) {
  const std::uint16_t tag = db_getIndex(name.c_str());
  if (tag == kNoTag)
    ExtConsoleLine(plugin, "%s: no tag named '%s'", key, name.c_str());
  return tag;
}

} // namespace

PairLineFault ParsePairLine(const char *value, PairFields &fields) {
  if (value[0] == '\0')
    return PairLineFault::kEmpty;
  const char *first = std::strchr(value, ',');
  if (!first)
    return PairLineFault::kNoComma;
  const char *second = std::strchr(first + 1, ',');
  if (!second)
    return PairLineFault::kOneComma;
  fields.field[0].assign(value, first);
  fields.field[1].assign(first + 1, second);
  // Further commas stay in the last field: 'A,B,C,D' gives A, B and 'C,D'.
  fields.field[2].assign(second + 1);
  return PairLineFault::kNone;
}

// A failed allocation leaves a null array instead of throwing, so Allocated() must be asked before
// the lines are read or set.
StringPairTable::StringPairTable(std::uint16_t count)
    : count_(count), source_(count ? new (std::nothrow) std::uint16_t[count] : nullptr),
      paired_(count ? new (std::nothrow) std::uint16_t[count] : nullptr) {
  if (!Allocated())
    return;
  for (std::uint16_t line = 0; line < count_; ++line)
    source_[line] = paired_[line] = kNoTag;
}

void StringPairTable::Set(std::uint16_t line, std::uint16_t source, std::uint16_t paired) {
  source_[line] = source;
  paired_[line] = paired;
}

std::uint16_t StringPairTable::Find(std::uint16_t tag) const {
  if (tag == kNoTag)
    return kNoTag;
  for (std::uint16_t line = 0; line < count_; ++line)
    if (source_[line] == tag)
      return paired_[line];
  return kNoTag;
}

bool LoadStringPairs(const char *plugin, PairedField paired,
                     std::unique_ptr<StringPairTable> &table) {
  table.reset();
  const std::uint32_t count = GetPrivateProfileInt(kSection, "Count", 0, kExtVarIni);
  if (count == 0)
    return true;
  if (count > kMaxPairLines) {
    ExtConsoleLine(plugin, "Count %u is above %u: no pairs", count, kMaxPairLines);
    return true;
  }
  std::unique_ptr<StringPairTable> loaded(new (std::nothrow) StringPairTable(std::uint16_t(count)));
  if (!loaded || !loaded->Allocated()) {
    ExtConsoleLine(plugin, "no memory for %u pairs", count);
    return false;
  }
  // The enum's values are indexes into PairFields: kField2 is 1, the second field.
  const unsigned field = unsigned(paired);
  for (std::uint16_t line = 0; line < loaded->Count(); ++line) {
    char key[16];
    std::snprintf(key, sizeof key, "String%02u", unsigned(line));
    char value[kPairValueSize];
    GetPrivateProfileString(kSection, key, "", value, sizeof value, kExtVarIni);
    PairFields fields;
    const PairLineFault fault = ParsePairLine(value, fields);
    if (fault != PairLineFault::kNone) {
      ExtConsoleLine(plugin, "%s: skipped: %s", key, FaultText(fault));
      continue;
    }
    if (paired == PairedField::kField2 && fields.field[1].size() > kPairedNameMax) {
      ExtConsoleLine(plugin, "%s: skipped: tag name '%s' is longer than %zu characters", key,
                     fields.field[1].c_str(), kPairedNameMax);
      continue;
    }
    // Both names are looked up even when the first is no tag, so each missing one gets its own
    // console line. The line is stored either way, with kNoTag on the missing side.
    const std::uint16_t source = TagOf(plugin, key, fields.field[0]);
    const std::uint16_t target = TagOf(plugin, key, fields.field[field]);
    loaded->Set(line, source, target);
  }
  table = std::move(loaded);
  return true;
}
