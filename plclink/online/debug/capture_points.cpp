// Capture points: breakpoint words that record a register once per cycle
// and let the program go on, armed around each program cycle; and the entry
// of every breakpoint word the trap reports.
#include <cstring>

#include "plclink/kernel/code_lock.h"
#include "plclink/kernel/kernel_peers.h"
#include "plclink/kernel/plc_memories.h"
#include "plclink/kernel/pou_table.h"
#include "plclink/online/debug/debug.h"
#include "plclink/online/online_services.h"
#include "plclink/online/wire_bytes.h"

CapturePointTable CapturePoints;

namespace {

// The two request forms: where the POU and the offsets lie, and how wide
// an offset is.
struct DefineForm {
  std::uint32_t pouAt;
  std::uint32_t head;
  std::uint32_t offsetSize;
};
// Service 25: i8 count, u16 POU; 'Q' 25: u16 count, u16 POU, 10 bytes.
constexpr DefineForm kDefine = {1, 3, 2};
constexpr DefineForm kDefineQ = {2, 14, 4};

std::uint16_t Define(const std::uint8_t *request, std::uint32_t length, std::int32_t count,
                     const DefineForm &form) {
  if (count < 0 || std::uint32_t(count) > kCapturePointsMax)
    return kStatusRefused;
  const auto n = std::uint32_t(count);
  if (length < form.head || (length - form.head) / (form.offsetSize + 1) < n)
    return kStatusRefused;
  const std::uint16_t pou = WireGet16(request + form.pouAt);
  const std::uint8_t *offsets = request + form.head;
  const std::uint8_t *reals = offsets + form.offsetSize * n;
  auto offsetAt = [&](std::uint32_t i) {
    const std::uint8_t *at = offsets + form.offsetSize * i;
    return form.offsetSize == 2 ? std::uint32_t(WireGet16(at)) : WireGet32(at);
  };
  // Offset 0 is never armed, but its POU must be a valid one too.
  for (std::uint32_t i = 0; i < n; ++i)
    if (CodeStateGet() == kCodeNoProgram || !PouCodeWordWritable(pou, offsetAt(i)))
      return kStatusBadPlace;
  CapturePointsDelete();
  CapturePoints.pou = pou;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t offset = offsetAt(i);
    CapturePoints.records[i] = {offset, 0,
                                0,      std::uint8_t(reals[i] != 0),
                                0,      offset != 0 ? PouCodeAddress(pou, offset) : 0};
  }
  CapturePoints.count = n;
  return kStatusOk;
}

// The armed record of the word at `address`: from the arm index to the end,
// then from the start. Records of offset 0 were never armed.
CapturePointRecord *Find(std::uint32_t address) {
  const std::uint32_t count = CapturePoints.count;
  for (std::uint32_t k = 0; k < count; ++k) {
    CapturePointRecord &record = CapturePoints.records[(CapturePoints.armIndex + k) % count];
    if (record.offset != 0 && record.codeAddress == address)
      return &record;
  }
  return nullptr;
}

std::uint32_t RealBits(double value) {
  const float real = static_cast<float>(value);
  std::uint32_t bits;
  std::memcpy(&bits, &real, sizeof bits);
  return bits;
}

// Records the value at every record of the word from `first` on; true when
// the program may go on at once.
bool Capture(CapturePointRecord *first, double st0, std::uint32_t value) {
  PouWriteCodeWord(CapturePoints.pou, first->offset, std::uint16_t(first->savedWord));
  const CapturePointRecord *end = CapturePoints.records + CapturePoints.count;
  CapturePointRecord *record = first;
  for (; record != end && record->codeAddress == first->codeAddress; ++record) {
    record->value = record->real ? RealBits(st0) : value;
    record->captured = 1;
  }
  CapturePoints.armIndex = std::uint32_t(record - 1 - CapturePoints.records);
  return first->savedWord != BreakpointOpcode(first->codeAddress);
}

} // namespace

std::uint16_t CapturePointsDefine(const std::uint8_t *request, std::uint32_t length) {
  const std::int32_t count = length > 0 ? std::int8_t(request[0]) : 0;
  return Define(request, length, count, kDefine);
}

std::uint16_t CapturePointsDefineQ(const std::uint8_t *request, std::uint32_t length) {
  const std::int32_t count = length >= 2 ? WireGet16(request) : 0;
  return Define(request, length, count, kDefineQ);
}

void CapturePointsArm() {
  if (CapturePoints.count == 0)
    return;
  CodeLockWriter lock;
  // Armed twice, the saved words would be the breakpoint word itself.
  CapturePointsDisarm();
  CapturePoints.armIndex = 0;
  for (std::uint32_t i = 0; i < CapturePoints.count; ++i) {
    CapturePointRecord &record = CapturePoints.records[i];
    if (record.offset != 0)
      record.savedWord = PouReadCodeWord(CapturePoints.pou, record.offset);
    record.captured = 0;
  }
  for (std::uint32_t i = 0; i < CapturePoints.count; ++i) {
    const CapturePointRecord &record = CapturePoints.records[i];
    if (record.offset != 0)
      PouWriteCodeWord(CapturePoints.pou, record.offset, BreakpointOpcode(record.codeAddress));
  }
  CapturePoints.armed = 1;
}

void CapturePointsDisarm() {
  if (!CapturePoints.armed)
    return;
  CodeLockWriter lock;
  for (std::uint32_t i = 0; i < CapturePoints.count; ++i) {
    const CapturePointRecord &record = CapturePoints.records[i];
    if (record.offset != 0 && !record.captured)
      PouWriteCodeWord(CapturePoints.pou, record.offset, std::uint16_t(record.savedWord));
  }
  CapturePoints.armed = 0;
}

// Between cycles the code holds no capture word, so only armed records have
// a saved word to put back: a breakpoint set there since stays.
void CapturePointsDelete() {
  CapturePointsDisarm();
  CapturePointsForget();
}

void CapturePointsForget() {
  CapturePoints.count = 0;
  CapturePoints.armIndex = 0;
  CapturePoints.armed = 0;
}

std::uint32_t CapturePointsRead(std::uint8_t *out) {
  const std::uint32_t count = CapturePoints.count;
  if (count == 0)
    return 0;
  WirePut16(out, std::uint16_t(5 * count));
  std::uint8_t *at = out + 2;
  for (std::uint32_t i = 0; i < count; ++i, at += 5) {
    WirePut32(at, CapturePoints.records[i].value);
    at[4] = CapturePoints.records[i].captured;
  }
  return 2 + 5 * count;
}

void CapturePointHit(std::uint32_t address, double st0, std::uint32_t value,
                     std::uint32_t framePointer) {
  // Code run under the code lock (a change, a task of an I/O message) may
  // neither patch nor halt, and the halted loop's own calls do not halt
  // again: they go on behind the word, as the task threads do.
  if (CodeLockHeld() || BreakpointHalted())
    return;
  CapturePointRecord *record = CapturePoints.armed ? Find(address) : nullptr;
  if (record != nullptr && !record->captured && Capture(record, st0, value))
    return;
  std::uint16_t pou, offset16;
  PouFindAddress(address, &pou, &offset16);
  const std::uint32_t offset = pou == 0xFFFF ? offset16 : address - PouGetAddress(pou);
  BreakpointHit(pou, offset, address, framePointer);
}
