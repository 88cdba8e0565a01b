#pragma once
// extVar.INI, the pair list both extension plug-ins read: section [String],
// key Count and the lines String00, String01, ... ("String%02d"), each three
// tag names separated by two commas. extVar pairs field 1 with field 2,
// extArg field 1 with field 3.

#include <cstdint>
#include <memory>
#include <string>

constexpr const char kExtVarIni[] = "extVar.INI";
// A line's value is read into this many bytes (at most 254 characters).
constexpr std::uint32_t kPairValueSize = 255;
// extVar keeps field 2 in a 20-byte field: a longer name refuses the line,
// since a cut name could match another tag.
constexpr std::size_t kPairedNameMax = 19;
// Tag indexes are 16 bits: a Count above this gives no pairs.
constexpr std::uint32_t kMaxPairLines = 0xFFFF;

// The three fields of a line: the exact text around the first two commas,
// untrimmed ('F,G,' gives F, G and nothing).
struct PairFields {
  std::string field[3];
};

enum class PairLineFault { kNone, kEmpty, kNoComma, kOneComma };
PairLineFault ParsePairLine(const char *value, PairFields &fields);

// The field a plug-in pairs with field 1.
enum class PairedField { kField2 = 1, kField3 = 2 };

// StringPairTable: per line the tag index of field 1 (the source) and of the
// paired field; lines that were refused keep kNoTag in both.
class StringPairTable {
public:
  explicit StringPairTable(std::uint16_t count);
  bool Allocated() const { return count_ == 0 || (source_ && paired_); }

  std::uint16_t Count() const { return count_; }
  std::uint16_t Source(std::uint16_t line) const { return source_[line]; }
  std::uint16_t Paired(std::uint16_t line) const { return paired_[line]; }
  void Set(std::uint16_t line, std::uint16_t source, std::uint16_t paired);
  // The paired tag of the first line whose source is tag; kNoTag when none
  // (and for kNoTag itself, the mark of a missing tag).
  std::uint16_t Find(std::uint16_t tag) const;

private:
  std::uint16_t count_;
  std::unique_ptr<std::uint16_t[]> source_;
  std::unique_ptr<std::uint16_t[]> paired_;
};

// Reads extVar.INI from the current folder and looks the names up with
// db_getIndex. Prints one console line, headed by plugin, for a Count out of
// range, for each refused line and for each name that is no tag. table is
// null when there are no pairs; false when the table could not be allocated.
bool LoadStringPairs(const char *plugin, PairedField paired,
                     std::unique_ptr<StringPairTable> &table);
