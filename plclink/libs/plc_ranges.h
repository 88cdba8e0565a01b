#pragma once
// Whether a range that a PLC program hands to a library entry with a size
// of its own choosing lies wholly in memory the program may use: a
// registered PLC memory (code, data, segments, retain), one live block of
// the library heap, or the live part of the calling thread's stack (above
// the entry's own frame). Entries check before they touch anything, so a
// wrong address or size fails the call instead of the panel.

#include <cstdint>
#include <optional>
#include <string>

// Size 0 is always in range: nothing is touched.
bool PlcRangeReadable(std::uint32_t address, std::uint32_t size);
bool PlcRangeWritable(std::uint32_t address, std::uint32_t size);

template <class T> bool PlcRangeReadable(const T *p, std::uint32_t size) {
  return PlcRangeReadable(std::uint32_t(reinterpret_cast<std::uintptr_t>(p)), size);
}
template <class T> bool PlcRangeWritable(T *p, std::uint32_t size) {
  return PlcRangeWritable(std::uint32_t(reinterpret_cast<std::uintptr_t>(p)), size);
}

// A record the program hands over (its address and the record's own size):
// whether it lies wholly in PLC memory.
template <class Record> bool PlcRecordReadable(const Record *record) {
  return PlcRangeReadable(record, sizeof(Record));
}
template <class Record> bool PlcRecordWritable(Record *record) {
  return PlcRangeWritable(record, sizeof(Record));
}

// What the record initialisers do: every field of the record to 0, when it
// lies wholly in PLC memory; a record anywhere else is left alone.
template <class Record> void PlcRecordClear(Record *record) {
  if (PlcRecordWritable(record))
    *record = Record{};
}

// A NUL-terminated text the program hands over: a copy of its characters
// when the text, its terminator included, lies wholly in PLC memory;
// nothing for a text that does not end there. Entries use the copy, so
// another task that overwrites the terminator meanwhile cannot lead them
// past the end of the memory.
std::optional<std::string> PlcText(const char *text);
