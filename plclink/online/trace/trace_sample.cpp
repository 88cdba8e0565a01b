// The trace's sampling, once per PLC cycle after the program cycle: the
// trigger test, the interval, the values into the ring.
#include <cstring>

#include "plclink/kernel/plc_services.h"
#include "plclink/online/trace/trace.h"
#include "plclink/online/wire_bytes.h"

namespace {

constexpr std::uint32_t kTriggerBytes = 8;

// Whether a trigger value (8 bytes, widened with zeros) lies below the
// level; a boolean is "below" when it is 0.
bool Below(const TraceControlBlock &t, const std::uint8_t *value) {
  switch (t.compare) {
  case TraceCompare::kBool:
    for (std::uint32_t i = 0; i < kTriggerBytes; ++i)
      if (value[i])
        return false;
    return true;
  case TraceCompare::kSigned8:
    return std::int8_t(value[0]) < t.levelInteger;
  case TraceCompare::kUnsigned8:
    return value[0] < t.levelInteger;
  case TraceCompare::kSigned16:
    return std::int16_t(WireGet16(value)) < t.levelInteger;
  case TraceCompare::kUnsigned16:
    return WireGet16(value) < t.levelInteger;
  case TraceCompare::kSigned32:
    return std::int32_t(WireGet32(value)) < t.levelInteger;
  case TraceCompare::kFloat32: {
    float f;
    std::memcpy(&f, value, sizeof f);
    return f < float(t.levelFloat);
  }
  case TraceCompare::kFloat64: {
    double d;
    std::memcpy(&d, value, sizeof d);
    return d < t.levelFloat;
  }
  default:
    return false;
  }
}

// Finds a crossing by asking on which side of the level the previous value and this one lie. A
// value equal to the level counts as not below: with level 10 and a rising edge wanted, 9 then 10
// triggers, while 10 then 11 does not.
void TriggerTest(const VarMemory &memory, TraceControlBlock &t) {
  if (t.triggered || t.noTrigger || t.edge > kTraceBoth || t.compare == TraceCompare::kNone)
    return;
  std::uint8_t value[kTriggerBytes];
  // A failed read leaves previousTrigger alone, so the next good value is compared with the last
  // good one and not with zeros.
  if (!TraceTriggerRead(memory, t, value))
    return;
  const bool below = Below(t, value);
  const bool wasBelow = Below(t, t.previousTrigger);
  const bool falling = below && !wasBelow;
  const bool rising = !below && wasBelow;
  if ((t.edge != kTraceRising && falling) || (t.edge != kTraceFalling && rising))
    t.triggered = 1;
  std::memcpy(t.previousTrigger, value, sizeof value);
}

} // namespace

bool TraceValueRead(const VarMemory &memory, const VarPlace &place, std::uint8_t *out) {
  // The control block's value field is the scratch space for the valid byte and the value behind
  // it, so TraceControl must be set before any call. The value is copied to out even when the
  // result is false.
  std::uint8_t *read = TraceControl->value;
  const std::uint32_t bytes = memory.Read(place, read) - 1;
  std::memcpy(out, read + 1, bytes);
  return read[0] != 0;
}

bool TraceTriggerRead(const VarMemory &memory, const TraceControlBlock &t, std::uint8_t *out) {
  VarPlace place = t.trigger;
  if (place.size > kTriggerBytes)
    place.size = kTriggerBytes;
  // The boolean test looks at eight bytes whatever the variable's size, so the bytes behind a
  // short value must be 0.
  std::memset(out, 0, kTriggerBytes);
  return TraceValueRead(memory, place, out);
}

void TraceSample() {
  TraceControlBlock *control = TraceControl;
  if (!control || !control->running)
    return;
  TraceControlBlock &t = *control;
  const VarMemory memory;
  // Comes before the interval test, so an edge between two samples is still noticed.
  TriggerTest(memory, t);
  if (t.intervalMs != 0) {
    const std::uint32_t now = GetTime();
    // The unsigned difference stays right when the clock wraps: from 0xFFFFFFFB to 5 it is 10.
    if (now - t.lastSampleMs < t.intervalMs)
      return;
    t.lastSampleMs = now;
  }
  // M + 1 samples from the trigger cycle on.
  if (t.triggered && t.sinceTrigger > t.afterTrigger)
    return;
  std::uint8_t *at = t.ring + t.writePosition;
  for (std::uint32_t i = 0; i + 1 < t.entries; ++i) {
    TraceValueRead(memory, t.traced[i], at);
    at += VarValueBytes(t.traced[i].size);
  }
  if (t.taken <= t.samples)
    ++t.taken;
  t.writePosition += t.sampleSize;
  // Samples are not split at the ring's end: with sampleSize 6 and ringUsed 20 they start at 0, 6
  // and 12, then at 0 again, because 18 + 6 exceeds 20.
  if (t.writePosition + t.sampleSize > t.ringUsed)
    t.writePosition = 0;
  if ((t.triggered || t.noTrigger) && t.sinceTrigger != UINT32_MAX)
    ++t.sinceTrigger;
}
