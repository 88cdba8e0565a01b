#include "plclink/online/variables/var_descriptor_services.h"

#include "plclink/kernel/plc_program.h"
#include "plclink/kernel/plc_services.h"
#include "plclink/online/online_services.h"
#include "plclink/online/variables/var_access.h"
#include "plclink/online/variables/var_descriptor.h"
#include "plclink/online/wire_bytes.h"

namespace {

constexpr std::uint32_t kListHead = 6;
constexpr std::uint32_t kReadAnswerHead = 6;
constexpr std::uint32_t kProjectIdSize = 4;

bool ReadFormTakesAreas(std::uint8_t form) {
  return form == 5 || form == 46;
}

bool WriteFormTakesAreas(std::uint8_t form) {
  return form == 6 || form == 60;
}

// What measuring a list found.
struct ListShape {
  // Bytes of the head and all entries.
  std::uint32_t end = kListHead;
  // Bytes the values take in a read answer.
  std::uint64_t valueBytes = 0;
  // Head and the first entries that end within a limit, and their number.
  std::uint32_t keptEnd = kListHead;
  std::uint32_t keptEntries = 0;
};

// Walks every entry (with its value for a write list) without touching PLC
// memory. False when one runs past `length`.
bool ListMeasure(const std::uint8_t *request, std::uint32_t length, bool areaWords, bool values,
                 std::uint32_t limit, ListShape *shape) {
  if (length < kListHead)
    return false;
  const std::uint32_t count = WireGet32(request + 2);
  std::uint32_t at = kListHead;
  // Every entry takes at least a descriptor's head, so the walk ends with
  // the request whatever the count says.
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t *entry = request + at;
    std::uint32_t taken = VarEntryMeasure(entry, length - at, areaWords);
    if (taken == 0)
      return false;
    const std::uint32_t bytes = VarValueBytes(VarEntrySize(entry, areaWords));
    if (values) {
      if (bytes > length - at - taken)
        return false;
      taken += bytes;
    }
    shape->valueBytes += 1 + std::uint64_t(bytes); // a size of 2^32 - 1 must not wrap to 0
    at += taken;
    if (at <= limit) {
      shape->keptEnd = at;
      shape->keptEntries = i + 1;
    }
  }
  shape->end = at;
  return true;
}

std::uint32_t Status(std::uint8_t *answer, std::uint16_t status) {
  WirePut16(answer, status);
  return 2;
}

} // namespace

std::uint32_t ReadVarsByDescriptor(std::uint8_t *answer, const std::uint8_t *request,
                                   std::uint32_t length, std::uint8_t form,
                                   std::uint32_t answerRoom) {
  const bool areaWords = ReadFormTakesAreas(form);
  ListShape shape;
  if (!ListMeasure(request, length, areaWords, false, length, &shape))
    return Status(answer, kStatusRefused);
  const std::uint32_t rest = length - shape.end;
  if ((rest > 0 && rest < kProjectIdSize) || kReadAnswerHead + shape.valueBytes > answerRoom)
    return Status(answer, kStatusRefused);
  if (rest >= kProjectIdSize && WireGet32(request + shape.end) != PlcGetProjectId())
    return Status(answer, kStatusNotDefined);
  WirePut16(answer, kStatusOk);
  WirePut32(answer + 2, GetTime());
  std::uint8_t *out = answer + kReadAnswerHead;
  VarMemory memory;
  for (std::uint32_t at = kListHead; at < shape.end;) {
    VarPlace place;
    at += VarEntryResolve(request + at, length - at, areaWords, place, memory);
    out += memory.Read(place, out);
  }
  return std::uint32_t(out - answer);
}

std::uint32_t WriteVarsByDescriptor(std::uint16_t *status, const std::uint8_t *request,
                                    std::uint32_t length, std::uint8_t form) {
  const bool areaWords = WriteFormTakesAreas(form);
  ListShape shape;
  if (!ListMeasure(request, length, areaWords, true, length, &shape)) {
    *status = kStatusRefused;
    return 2;
  }
  *status = kStatusOk;
  VarMemory memory;
  for (std::uint32_t at = kListHead; at < shape.end;) {
    VarPlace place;
    at += VarEntryResolve(request + at, length - at, areaWords, place, memory);
    if (!memory.Write(place, request + at))
      *status = kStatusBadAddress;
    at += VarValueBytes(place.size);
  }
  return 2;
}

std::uint32_t VarWriteListCut(const std::uint8_t *request, std::uint32_t length, std::uint8_t form,
                              std::uint32_t limit, std::uint32_t *entries) {
  ListShape shape;
  if (!ListMeasure(request, length, WriteFormTakesAreas(form), true, limit, &shape))
    return 0;
  *entries = shape.keptEntries;
  return shape.keptEnd;
}
