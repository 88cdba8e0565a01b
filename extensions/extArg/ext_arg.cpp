// extArg.DLL: copies the texts of HMI string tags into PLC memory. Each pair
// line of extVar.INI names a tag whose value is the address of a PLC string
// variable (field 1) and the string tag whose text goes there (field 3).
// Selector 0xFFFF loads the pairs, selector 1 copies.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "extensions/extVar/ext_console.h"
#include "extensions/extVar/ext_entry.h"
#include "extensions/extVar/plc_address.h"
#include "extensions/extVar/string_pairs.h"
#include "host/hmi/hmi_abi.h"
#include "host/kernel/memory_check.h"

namespace {

constexpr char kPlugin[] = "extArg";
constexpr std::uint16_t kSelectorLoad = 0xFFFF;
constexpr std::uint16_t kSelectorCopy = 1;
// A PLC STRING of 255 characters and its terminator; the destination is
// trusted to hold that much, only the bounds of PLC memory are checked.
constexpr std::uint32_t kTextRoom = 256;

enum : std::uint8_t { kNotAnAddress = 1, kOutside };

// Load and copy never overlap; the table is replaced only by a complete
// load and lives until the next load or the detach.
std::mutex tableLock;
StringPairTable *pairs = nullptr;
RefusalLog refusals; // by pair line

__attribute__((destructor)) void ExtArgDetach() {
  delete pairs;
  pairs = nullptr;
}

void LoadPairs() {
  std::lock_guard<std::mutex> guard(tableLock);
  std::unique_ptr<StringPairTable> table;
  if (!LoadStringPairs(kPlugin, PairedField::kField3, table))
    return;
  delete pairs;
  pairs = table.release();
  refusals.Clear();
}

// One pair line; false when its destination was refused.
bool CopyLine(std::uint16_t line) {
  const std::uint16_t addressTag = pairs->Source(line);
  const std::uint16_t textTag = pairs->Paired(line);
  if (addressTag == kNoTag || textTag == kNoTag)
    return true;
  double value = 0.0;
  if (db_getValue(addressTag, &value) != 0)
    return true;
  std::uint32_t address = 0;
  if (!PlcAddressOf(value, address)) {
    if (refusals.First(line, kNotAnAddress))
      ExtConsoleLine(kPlugin, "String%02u: value %.16g is no destination address", unsigned(line),
                     value);
    return false;
  }
  char text[kTextRoom] = {};
  if (db_getString(textTag, text, kTextRoom - 1) != 0)
    return true;
  text[kTextRoom - 1] = '\0';
  const std::uint32_t length = std::uint32_t(std::strlen(text));
  if (address != 0 && length != 0 &&
      host::MemoryRegionWrite(address, text, length + 1) != host::RegionCopy::kDone) {
    if (refusals.First(line, kOutside))
      ExtConsoleLine(kPlugin, "String%02u: destination 0x%08X refused: outside writable PLC memory",
                     unsigned(line), unsigned(address));
    return false;
  }
  refusals.Succeeded(line);
  return true;
}

std::int16_t CopyPairs() {
  std::lock_guard<std::mutex> guard(tableLock);
  std::int16_t status = kExtDone;
  for (std::uint16_t line = 0; pairs && line < pairs->Count(); ++line)
    if (!CopyLine(line))
      status = kExtRefused;
  return status;
}

} // namespace

EXT_EXPORT const char *VerParRoutine() {
  return "2.0.0";
}

EXT_EXPORT double ExtArgSet(double value, std::uint16_t selector, std::uint32_t, std::uint32_t,
                            std::int16_t *status) {
  std::int16_t result = kExtDone;
  if (selector == kSelectorLoad)
    LoadPairs();
  else if (selector == kSelectorCopy)
    result = CopyPairs();
  else
    result = kExtUnknownSelector;
  if (status)
    *status = result;
  return value;
}

// The exports have the interface's types.
[[maybe_unused]] constexpr ExtVersionFn kVerParRoutineType = VerParRoutine;
[[maybe_unused]] constexpr ExtArgSetFn kExtArgSetType = ExtArgSet;
