/*
 * Keeps the framework's event log in the ring of the current system block, so each call first
 * looks that block up and gives up without one. A write builds its entry on the stack, mirrors it
 * to the monitor instance when diagnostics are on, and then appends it; the ring is accessed
 * inside the full critical section.
 */
#include "plclink/kernel/fb_event_log.h"

#include "plclink/kernel/fb_critical.h"
#include "plclink/kernel/fb_instance.h"
#include "plclink/kernel/fb_message.h"
#include "plclink/kernel/fb_ring.h"
#include "plclink/kernel/fb_system.h"

FbError FbEventLogWrite(std::uint16_t code, std::uint16_t subCode, std::uint32_t length,
                        std::uint8_t byteParameter, std::uint16_t wordParameter,
                        std::uint32_t data) {
  FbSystem *s = FbSystemCurrent();
  if (s == nullptr) {
    return kFbNoSystem;
  }
  FbEventLogEntry entry{};
  entry.code = code;
  entry.subCode = subCode;
  // The data is a single 32-bit word, so a length of 10 is stored as 4.
  entry.length = static_cast<std::uint8_t>(length > 4 ? 4 : length);
  entry.byteParameter = byteParameter;
  entry.wordParameter = wordParameter;
  entry.data = data;
  entry.timeStamp = s->tickCounter.load();
  FbInstance *monitor = nullptr;
  // The copy goes out before the append, so the monitor is sent even an event that a full ring
  // then refuses.
  if (s->diagnostics &&
      FbInstanceFind(kFbMonitorInstanceType, nullptr, nullptr, &monitor) == kFbDone) {
    // Byte parameter 2, length 4 and word parameter 0x10 pack into 0x02040010.
    FbMessageSend(monitor, kFbEventMonitorCode, code, subCode,
                  static_cast<std::uint32_t>(byteParameter) << 24 |
                      static_cast<std::uint32_t>(entry.length) << 16 | wordParameter,
                  data);
  }
  FbCriticalScope critical;
  return FbRingAppend(s->eventLog.ring, s->eventLog.entries, entry) ? kFbDone : kFbEventLogFull;
}

FbError FbEventLogRead(FbEventLogEntry *out) {
  FbSystem *s = FbSystemCurrent();
  if (s == nullptr) {
    return kFbNoSystem;
  }
  FbCriticalScope critical;
  return FbRingTake(s->eventLog.ring, s->eventLog.entries, out) ? kFbDone : kFbEventLogEmpty;
}

FbError FbEventLogClear() {
  FbSystem *s = FbSystemCurrent();
  if (s == nullptr) {
    return kFbNoSystem;
  }
  FbCriticalScope critical;
  FbRingEmpty(s->eventLog.ring, kFbEventLogCapacity);
  return kFbDone;
}

std::uint16_t FbEventLogPending() {
  FbSystem *s = FbSystemCurrent();
  if (s == nullptr) {
    return 0;
  }
  FbCriticalScope critical;
  return FbRingPending(s->eventLog.ring);
}
