/*
 * Enters block types in the current system's type table, identified by name and number together.
 * Registering a known pair again succeeds and returns the existing handle, leaving the stored
 * callbacks as they are.
 */
#include "plclink/kernel/fb_block_type.h"

#include <cstring>

#include "plclink/kernel/fb_internal.h"

FbError FbTypeRegister(const char *name, std::uint16_t typeNumber, FbBlockCreate create,
                       FbBlockStart start, FbBlockCycle cycle, FbBlockDestroy destroy,
                       std::uint16_t *handle) {
  FbSystem *s = FbSystemCurrent();
  if (s == nullptr) {
    return kFbNoSystem;
  }
  if (name == nullptr) {
    name = "";
  }
  for (int t = 0; t < kFbTypes; ++t) {
    const FbType &entry = s->types[t];
    // Names are kept to 31 characters, so compare no further.
    if (entry.used && entry.typeNumber == typeNumber &&
        std::strncmp(entry.name, name, sizeof entry.name - 1) == 0) {
      // Handles are the table index plus 1, so the first entry has handle 1.
      if (handle != nullptr) {
        *handle = static_cast<std::uint16_t>(t + 1);
      }
      return kFbDone;
    }
  }
  int free = 0;
  while (free < kFbTypes && s->types[free].used) {
    ++free;
  }
  if (free == kFbTypes) {
    return kFbTypeTableFull;
  }
  // Checked after the search, so null callbacks matter only for a new type.
  if (create == nullptr || start == nullptr || cycle == nullptr || destroy == nullptr) {
    return kFbNullCallback;
  }
  FbType &entry = s->types[free];
  // Clears what an earlier use of the slot may have left.
  entry = FbType{};
  FbCopyName(entry.name, name);
  entry.typeNumber = typeNumber;
  entry.create = create;
  entry.start = start;
  entry.cycle = cycle;
  entry.destroy = destroy;
  entry.used = 1;
  ++s->typeCount;
  if (handle != nullptr) {
    *handle = static_cast<std::uint16_t>(free + 1);
  }
  return kFbDone;
}
