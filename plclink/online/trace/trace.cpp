// The trace's definition, start, stop, upload and status.
#include "plclink/online/trace/trace.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "plclink/kernel/plc_program.h"
#include "plclink/kernel/plc_services.h"
#include "plclink/online/online_services.h"
#include "plclink/online/variables/var_descriptor.h"
#include "plclink/online/wire_bytes.h"

TraceControlBlock *TraceControl;
std::uint8_t TraceActive;

namespace {

constexpr std::uint32_t kHead = 10;
constexpr std::uint32_t kEntrySize = 10;
// 2 bytes not used, the f64 level, the u16 trigger type.
constexpr std::uint32_t kTail = 12;
// The trigger entry comes on top of the traced variables, which makes 21.
constexpr std::uint32_t kEntriesMax = 1 + kTraceVariablesMax;
constexpr std::uint16_t kNoTriggerArea = 0xFFFF;

enum : std::uint8_t { kStateOff = 0, kStateRecording = 1, kStateTriggered = 2, kStateDone = 3 };

// Types not listed yield kNone, for which LevelStore keeps a level of 0.
TraceCompare CompareOf(std::uint32_t type) {
  switch (type) {
  case 0:
    return TraceCompare::kBool;
  case 1:
    return TraceCompare::kSigned16;
  case 2:
  case 15:
    return TraceCompare::kUnsigned8;
  case 3:
  case 10:
  case 16:
    return TraceCompare::kUnsigned16;
  case 4:
  case 5:
  case 7:
  case 17:
  case 18:
  case 19:
  case 20:
    return TraceCompare::kSigned32;
  case 6:
    return TraceCompare::kFloat32;
  case 14:
    return TraceCompare::kSigned8;
  case 22:
    return TraceCompare::kFloat64;
  default:
    return TraceCompare::kNone;
  }
}

// Truncated toward zero into [low, high]; NaN is 0.
std::int64_t Saturated(double level, std::int64_t low, std::int64_t high) {
  if (std::isnan(level))
    return 0;
  if (level <= double(low))
    return low;
  if (level >= double(high))
    return high;
  // The limits were dealt with above, so the cast is in range: for a signed byte -3.9 becomes -3,
  // while 300.7 has already become 127.
  return std::int64_t(level);
}

// Reads t.compare, which therefore has to be set first. Both level fields are cleared so that
// nothing of an earlier definition stays behind; kBool and kNone leave them at 0.
void LevelStore(TraceControlBlock &t, double level) {
  t.levelInteger = 0;
  t.levelFloat = 0;
  switch (t.compare) {
  case TraceCompare::kSigned8:
    t.levelInteger = Saturated(level, INT8_MIN, INT8_MAX);
    break;
  case TraceCompare::kUnsigned8:
    t.levelInteger = Saturated(level, 0, UINT8_MAX);
    break;
  case TraceCompare::kSigned16:
    t.levelInteger = Saturated(level, INT16_MIN, INT16_MAX);
    break;
  case TraceCompare::kUnsigned16:
    t.levelInteger = Saturated(level, 0, UINT16_MAX);
    break;
  case TraceCompare::kSigned32:
    t.levelInteger = Saturated(level, INT32_MIN, INT32_MAX);
    break;
  case TraceCompare::kFloat32:
    // Beyond the range of float the conversion would have no value.
    t.levelFloat =
        std::isnan(level) ? level : float(std::fmax(-FLT_MAX, std::fmin(level, FLT_MAX)));
    break;
  case TraceCompare::kFloat64:
    t.levelFloat = level;
    break;
  default:
    break;
  }
}

double WireGetDouble(const std::uint8_t *p) {
  // The low word comes first; the bits are then copied, not cast, into the double.
  const std::uint64_t bits = WireGet32(p) | std::uint64_t(WireGet32(p + 4)) << 32;
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The definition's places: false with the status when it is refused.
struct Places {
  // Collected apart from the control block, so that a definition refused halfway leaves the one in
  // force untouched.
  bool noTrigger = false;
  VarPlace trigger{};
  VarPlace traced[kTraceVariablesMax]{};
};

std::uint16_t PlacesResolve(const std::uint8_t *entries, std::uint32_t count, Places &places) {
  PlcRefreshEntries();
  VarMemory memory;
  const std::uint16_t area = WireGet16(entries);
  places.noTrigger = area == kNoTriggerArea;
  // The trigger's area word names a segment only; a first word of the
  // extended descriptors names none.
  if (!places.noTrigger && (area >= kDescriptorExtended ||
                            !VarEntryResolve(entries, kEntrySize, false, places.trigger, memory) ||
                            places.trigger.address == 0))
    return kTraceNoAddress;
  for (std::uint32_t i = 1; i < count; ++i) {
    // Entry 0 is the trigger, so entry i fills traced[i - 1].
    VarPlace &place = places.traced[i - 1];
    if (!VarEntryResolve(entries + kEntrySize * i, kEntrySize, true, place, memory) ||
        place.address == 0)
      return kTraceNoAddress;
  }
  return kStatusOk;
}

std::uint8_t Percent(std::uint32_t part, std::uint32_t whole) {
  // 64 bits, since part * 100 can pass 32. The cap matters because taken runs up to N + 1: 51 of
  // 50 would give 102. A whole of 0 counts as finished.
  const std::uint64_t percent = whole ? std::uint64_t(part) * 100 / whole : 100;
  return std::uint8_t(percent < 100 ? percent : 100);
}

} // namespace

std::uint16_t TraceDefine(const std::uint8_t *d, std::uint32_t length) {
  TraceControlBlock *t = TraceControl;
  if (!t)
    return kStatusOk;
  // The count byte is read only when it is there; a shorter request is refused just below in any
  // case.
  const std::uint32_t count = length >= 2 ? d[1] : 0;
  if (length < kHead + kTail || count > kEntriesMax || length < kHead + kEntrySize * count + kTail)
    return kStatusRefused;
  const std::uint8_t *entries = d + kHead;
  const std::uint16_t samples = WireGet16(d + 2);
  const std::uint16_t sampleSize = WireGet16(d + 4);
  Places places;
  if (count > 0) {
    std::uint32_t valueBytes = 0;
    // Each size is capped at 4991, one more than the ring, before it is added, so that a huge size
    // word cannot wrap the sum into one that seems to fit.
    for (std::uint32_t i = 1; i < count; ++i)
      valueBytes += VarValueBytes(std::uint32_t(
          std::min<std::uint32_t>(WireGet32(entries + kEntrySize * i + 6), kTraceRingSize + 1)));
    // The product of two 16-bit values fits in 32 bits, so it cannot wrap past the check. 499
    // samples of 10 bytes fill the ring exactly.
    if (samples == 0 || sampleSize == 0 || std::uint32_t(samples) * sampleSize > kTraceRingSize ||
        valueBytes > sampleSize)
      return kStatusRefused;
    if (const std::uint16_t status = PlacesResolve(entries, count, places))
      return status;
  }
  // A running trace stops: its ring is laid out anew.
  TraceStop();
  const std::uint8_t *tail = entries + kEntrySize * count;
  t->edge = d[0];
  t->entries = std::uint16_t(count);
  t->samples = samples;
  t->sampleSize = sampleSize;
  t->intervalMs = WireGet16(d + 6);
  t->afterTrigger = WireGet16(d + 8);
  t->noTrigger = places.noTrigger;
  t->trigger = places.trigger;
  std::memcpy(t->traced, places.traced, sizeof t->traced);
  t->triggerType = WireGet16(tail + 10);
  // Has to come before LevelStore, which picks the level's form by it.
  t->compare = CompareOf(t->triggerType);
  LevelStore(*t, WireGetDouble(tail + 2));
  // With n = 0 this product was not checked against the ring; entries being 0 makes TraceStart and
  // TraceUpload turn away before it is used.
  t->ringUsed = std::uint32_t(samples) * sampleSize;
  return kStatusOk;
}

// Calling it while a trace runs discards the recording and begins again with the same definition.
std::uint16_t TraceStart() {
  TraceControlBlock *t = TraceControl;
  if (!t || t->entries == 0)
    return kTraceUndefined;
  t->writePosition = 0;
  t->taken = 0;
  t->sinceTrigger = 0;
  t->running = 1;
  t->triggered = 0;
  t->lastSampleMs = GetTime();
  std::memset(t->ring, 0, sizeof t->ring);
  std::memset(t->previousTrigger, 0, sizeof t->previousTrigger);
  // Takes the trigger's present value as the previous one, so that recording does not begin from a
  // made-up value of 0.
  if (!t->noTrigger)
    TraceTriggerRead(VarMemory(), *t, t->previousTrigger);
  TraceActive = 1;
  return kStatusOk;
}

// The ring and counters stay, but TraceUpload answers only while running is set, so a recording
// has to be fetched before the stop.
void TraceStop() {
  TraceActive = 0;
  if (TraceControl)
    TraceControl->running = 0;
}

std::uint16_t TraceUpload(std::uint8_t *out, std::uint32_t *length) {
  *length = 0;
  const TraceControlBlock *t = TraceControl;
  if (!t || t->entries == 0)
    return kTraceUndefined;
  if (!t->running)
    return kTraceNotRunning;
  // The write position is also where the oldest sample lies. With 3 samples of 4 bytes and a
  // position of 4, bytes 4 to 11 go out first, then 0 to 3, then 4978 zeros. Until the ring has
  // filled, the zeros set by TraceStart come out ahead of the samples.
  const std::uint32_t newer = t->writePosition;
  const std::uint32_t older = t->ringUsed - newer;
  std::memcpy(out, t->ring + newer, older);
  std::memcpy(out + older, t->ring, newer);
  std::memset(out + t->ringUsed, 0, kTraceRingSize - t->ringUsed);
  *length = kTraceRingSize;
  if (t->noTrigger)
    return t->taken < t->samples ? kTraceRecording : kTraceComplete;
  // Complete once the samples after the trigger are in: at least the
  // trigger cycle's, also when none is to follow it.
  if (t->sinceTrigger >= std::max<std::uint32_t>(t->afterTrigger, 1))
    return kTraceComplete;
  // A full ring reports waiting whether the trigger is still to come or its following samples are
  // not all in yet.
  return t->taken >= t->samples ? kTraceWaiting : kTraceRecording;
}

void TraceStatus(std::uint8_t *out) {
  out[0] = kStateOff;
  out[1] = 0;
  const TraceControlBlock *t = TraceControl;
  if (!t || t->entries == 0 || !t->running)
    return;
  if (t->noTrigger) {
    out[0] = t->taken >= t->samples ? kStateDone : kStateRecording;
    // Progress here is the filling of the ring: 25 of 50 samples give 50.
    out[1] = Percent(t->taken, t->samples);
  } else if (!t->triggered) {
    // Progress stays 0 until the trigger comes, since nobody can tell how long that takes.
    out[0] = kStateRecording;
  } else {
    out[0] = t->sinceTrigger > t->afterTrigger ? kStateDone : kStateTriggered;
    // From the trigger on, progress counts the samples after it: 3 of 5 give 60, and with none
    // asked for it is 100 at once.
    out[1] = Percent(t->sinceTrigger, t->afterTrigger);
  }
}

void TraceReset() {
  TraceActive = 0;
  if (TraceControl) {
    // The definition stays whole, its trigger variable or the lack of one
    // included.
    TraceControl->running = 0;
    // Unlike TraceStop this also drops the trigger latch. The ring, taken and writePosition keep
    // their values until TraceStart clears them.
    TraceControl->triggered = 0;
    TraceControl->sinceTrigger = 0;
  }
}
