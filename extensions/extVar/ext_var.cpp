// extVar.DLL: mirrors PLC strings into HMI string tags. The value the
// runtime converts is the address of a NUL-terminated text in PLC memory
// (the soft PLC runs in the runtime's process); the text goes into tag 0 or
// into the tag extVar.INI pairs with the converted one.
#include <cstdint>
#include <memory>

#include "extensions/extVar/ext_console.h"
#include "extensions/extVar/ext_entry.h"
#include "extensions/extVar/plc_address.h"
#include "extensions/extVar/string_pairs.h"
#include "host/hmi/hmi_abi.h"
#include "host/kernel/memory_check.h"

namespace {

constexpr char kPlugin[] = "extVar";
// A PLC STRING of 255 characters and its terminator.
constexpr std::uint32_t kTextRoom = 256;

enum : std::uint8_t { kNotAnAddress = 1, kOutside, kUnterminated };

// From attach to detach; written only then.
StringPairTable *pairs = nullptr;
RefusalLog refusals;

// The attach and detach notifications of the plug-in.
__attribute__((constructor)) void ExtVarAttach() {
  std::unique_ptr<StringPairTable> table;
  LoadStringPairs(kPlugin, PairedField::kField2, table);
  pairs = table.release();
}

__attribute__((destructor)) void ExtVarDetach() {
  delete pairs;
  pairs = nullptr;
}

std::uint16_t FindStringPair(std::uint16_t tag) {
  return pairs ? pairs->Find(tag) : kNoTag;
}

// Copies the text at the address value carries into target, through a copy
// of its own. tag, the tag being converted, keys the refusal lines.
std::int16_t MirrorText(double value, std::uint16_t tag, std::uint16_t target) {
  std::uint32_t address = 0;
  if (!PlcAddressOf(value, address)) {
    if (refusals.First(tag, kNotAnAddress))
      ExtConsoleLine(kPlugin, "tag %u: value %.16g is no text address", unsigned(tag), value);
    return kExtRefused;
  }
  if (address == 0) {
    refusals.Succeeded(tag);
    return kExtDone;
  }
  char text[kTextRoom];
  switch (host::MemoryRegionReadText(address, text, sizeof text)) {
  case host::RegionCopy::kDone:
    db_setString(target, text);
    refusals.Succeeded(tag);
    return kExtDone;
  case host::RegionCopy::kOutside:
    if (refusals.First(tag, kOutside))
      ExtConsoleLine(kPlugin, "tag %u: text at 0x%08X refused: outside PLC memory", unsigned(tag),
                     unsigned(address));
    return kExtRefused;
  default:
    if (refusals.First(tag, kUnterminated))
      ExtConsoleLine(kPlugin, "tag %u: text at 0x%08X refused: no end within %u bytes",
                     unsigned(tag), unsigned(address), unsigned(kTextRoom));
    return kExtRefused;
  }
}

void SetStatus(std::int16_t *status, std::int16_t value) {
  if (status)
    *status = value;
}

} // namespace

EXT_EXPORT const char *VerPlcRoutine() {
  return "3.0.0";
}

// HMI to PLC: only the selector is checked.
EXT_EXPORT double ExtIntToPlcConv(double value, std::uint16_t selector, std::uint16_t,
                                  std::int16_t *status) {
  SetStatus(status, selector <= 1 ? kExtDone : kExtUnknownSelector);
  return value;
}

// PLC to HMI: selectors 0 and 1 mirror the text into tag 0, selector 10
// into the tag paired with the converted one.
EXT_EXPORT double ExtVarToIntConv(double value, std::uint16_t selector, std::uint16_t tag,
                                  std::int16_t *status) {
  std::int16_t result = kExtDone;
  if (selector == 0 || selector == 1) {
    result = MirrorText(value, tag, 0);
  } else if (selector == 10) {
    const std::uint16_t target = FindStringPair(tag);
    if (target != kNoTag)
      result = MirrorText(value, tag, target);
  } else {
    result = kExtUnknownSelector;
  }
  SetStatus(status, result);
  return value;
}

// The exports have the interface's types.
[[maybe_unused]] constexpr ExtVersionFn kVerPlcRoutineType = VerPlcRoutine;
[[maybe_unused]] constexpr ExtConvFn kExtIntToPlcConvType = ExtIntToPlcConv;
[[maybe_unused]] constexpr ExtConvFn kExtVarToIntConvType = ExtVarToIntConv;
