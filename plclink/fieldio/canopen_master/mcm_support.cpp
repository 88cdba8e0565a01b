/*
 * Carries the master's messages, log entries, frames and PDO bytes to the framework and the CAN
 * driver. State reports are packed here and pass through McmPost, where a target of 0 swallows
 * them. PDO buffers are named by handle and looked up again at each access, with lookup and copy
 * in one critical section. The helpers keep no state of their own between calls.
 */
#include "plclink/fieldio/canopen_master/mcm_support.h"

#include <cstring>

#include "plclink/fieldio/canopen_master/can_access.h"
#include "plclink/fieldio/canopen_master/mcm_block.h"
#include "plclink/fieldio/canopen_master/mcm_messages.h"
#include "plclink/kernel/fb_critical.h"
#include "plclink/kernel/fb_event_log.h"
#include "plclink/kernel/fb_internal.h"
#include "plclink/kernel/fb_message.h"

namespace {

constexpr unsigned kPdoBytes = 8;

// The dictionary entry behind a handle when it holds at least 8 bytes.
// Call inside the critical section.
const FbObject *PdoObject(std::uint16_t handle) {
  const FbSystem *s = FbSystemCurrent();
  // The range check must come before the table access, since a handle can be any 16-bit number.
  if (s == nullptr || handle >= kFbObjects) {
    return nullptr;
  }
  const FbObject &o = s->objects[handle];
  return o.used && o.size >= kPdoBytes ? &o : nullptr;
}

} // namespace

void McmLog(std::uint16_t code, std::uint16_t lineIndex, std::uint16_t word, std::uint32_t reason) {
  FbEventLogWrite(code, kMcmEventSubCode, 2, static_cast<std::uint8_t>(lineIndex), word, reason);
}

void McmPost(std::uint32_t target, std::uint16_t code, std::uint16_t a, std::uint16_t b,
             std::uint32_t c, std::uint32_t d) {
  if (target != 0) {
    FbMessageSend(static_cast<FbInstance *>(FbPointerAt(target)), code, a, b, c, d);
  }
}

void McmReportState(const CanLine *line, std::uint16_t lineIndex, int record, std::uint16_t event,
                    std::uint16_t state, std::uint32_t c) {
  const CanNodeRecord &node = line->nodes[record];
  McmPost(line->errorTarget, McmNodeState,
          static_cast<std::uint16_t>(McmAddress(lineIndex, record) | event << 4),
          static_cast<std::uint16_t>((state & 0xFF) << 8 | node.nodeId), c, 0);
}

std::uint16_t McmFrameTime(const McmLineTable *table, const CanLine *line) {
  // A baud code outside the table falls back to entry 0.
  return table->busTiming[line->baudCode < kBaudCodes ? line->baudCode : 0].frameTime;
}

std::uint32_t McmLe32(const std::uint8_t *bytes) {
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[3]} << 24;
}

void McmPutLe32(std::uint8_t *bytes, std::uint32_t value) {
  // Lowest byte first, whatever the host's byte order: 0x12345678 is stored as 78 56 34 12.
  for (int i = 0; i < 4; ++i) {
    bytes[i] = static_cast<std::uint8_t>(value >> 8 * i);
  }
}

std::uint16_t McmSend(CanLine *line, std::uint16_t identifier, unsigned length,
                      const std::uint8_t *data) {
  return CanTransmit(line, identifier, static_cast<std::uint16_t>(length), data);
}

bool McmPdoRead(std::uint16_t handle, std::uint8_t *data) {
  FbCriticalScope critical;
  const FbObject *o = PdoObject(handle);
  // On failure the caller's bytes stay untouched, so they may be used only after a true result.
  if (o != nullptr) {
    std::memcpy(data, FbPointerAt(o->address), kPdoBytes);
  }
  return o != nullptr;
}

bool McmPdoWrite(std::uint16_t handle, const std::uint8_t *data) {
  // Held until return, so the object found is still the one written to.
  FbCriticalScope critical;
  const FbObject *o = PdoObject(handle);
  if (o != nullptr) {
    std::memcpy(FbPointerAt(o->address), data, kPdoBytes);
  }
  return o != nullptr;
}
