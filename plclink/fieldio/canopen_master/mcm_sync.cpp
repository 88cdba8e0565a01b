// SYNC and the PDOs it drives: the line's SYNC timer, the spreading of the
// devices' output PDOs over the second half of the SYNC period, and the
// PDOs sent after a SYNC received.
#include "plclink/fieldio/canopen_master/can_identifiers.h"
#include "plclink/fieldio/canopen_master/mcm_protocol.h"
#include "plclink/fieldio/canopen_master/mcm_support.h"
#include "plclink/kernel/fb_timer.h"

namespace {

constexpr std::uint64_t kTickTime = 10; // framework time of one tick

bool SendsPdo1(const CanNodeRecord &node) {
  return McmInstalled(node) && node.nmtState == kNmtOperational && node.pdo1TransmitObject != 0 &&
         node.identifiers[kIdPdo1Transmit] != 0;
}

// The 8 bytes of a transmit object on an identifier; a failed read skips
// the frame.
void SendObject(CanLine *line, std::uint16_t handle, std::uint16_t identifier) {
  std::uint8_t data[8];
  if (handle != 0 && identifier != 0 && McmPdoRead(handle, data)) {
    McmSend(line, identifier, 8, data);
  }
}

void SendPdo2(CanLine *line, const CanNodeRecord &node) {
  SendObject(line, node.pdo2TransmitObject, node.identifiers[kIdPdo2Transmit]);
}

} // namespace

void McmSyncPdoSend(McmLineTable *table, std::uint16_t lineIndex, bool pdo2) {
  CanLine *line = &table->lines[lineIndex];
  for (int r = 1; r <= McmHighest(line); ++r) {
    const CanNodeRecord &node = line->nodes[r];
    if (pdo2 && (!McmInstalled(node) || node.nmtState != kNmtOperational)) {
      continue;
    }
    if (SendsPdo1(node)) {
      SendObject(line, node.pdo1TransmitObject, node.identifiers[kIdPdo1Transmit]);
    }
    if (pdo2) {
      SendPdo2(line, node);
    }
  }
}

void McmSyncTimerStep(McmLineTable *table, CanLine *line, std::uint16_t, std::uint64_t now) {
  std::uint32_t value = 0;
  std::uint16_t wrap = 0;
  if (FbTimerGet(line->timer, &value, &wrap) != kFbDone || !wrap || line->syncPeriod == 0) {
    return;
  }
  // The overshoot past zero is carried into the next period.
  FbTimerSet(line->timer, std::uint32_t{line->syncPeriod} * 10 + value);
  FbTimerControl(line->timer, kFbTimerClearWrap);
  if (!line->syncEnabled) {
    return;
  }
  McmSend(line, kCanIdSync, 0, nullptr);
  // The devices' PDOs follow in the second half of the period, two frame
  // times apart.
  std::uint64_t t = now + std::uint64_t{line->syncPeriod} * 10 / 2 - kTickTime;
  const std::uint64_t step = std::uint64_t{McmFrameTime(table, line)} * 2 / 100;
  for (int r = 0; r <= McmHighest(line); ++r) {
    CanNodeRecord &node = line->nodes[r];
    if (node.pdoSendTime == 0 && SendsPdo1(node)) {
      node.pdoSendTime = t;
      t += step;
    } else {
      node.pdoSendTime = 0;
    }
  }
}

void McmPdoStep(McmLineTable *, CanLine *line, std::uint16_t, std::uint64_t now) {
  for (int r = 0; r <= McmHighest(line); ++r) {
    CanNodeRecord &node = line->nodes[r];
    if (node.pdoSendTime == 0 || node.pdoSendTime > now) {
      continue;
    }
    node.pdoSendTime = 0;
    SendObject(line, node.pdo1TransmitObject, node.identifiers[kIdPdo1Transmit]);
    SendPdo2(line, node);
  }
}
