// The master's SDO client: expedited downloads and uploads to the installed
// devices, one request per device at a time, with busy and time-out
// answers.
#include <cstring>

#include "plclink/fieldio/canopen_master/mcm_messages.h"
#include "plclink/fieldio/canopen_master/mcm_protocol.h"
#include "plclink/fieldio/canopen_master/mcm_support.h"
#include "plclink/kernel/fb_system.h"

namespace {

constexpr std::uint8_t kDownload1 = 0x2F;
constexpr std::uint8_t kDownload2 = 0x2B;
constexpr std::uint8_t kDownload4 = 0x23;
constexpr std::uint8_t kUpload = 0x40;
constexpr std::uint8_t kDownloadDone = 0x60;
constexpr std::uint8_t kUpload4 = 0x43;
constexpr std::uint8_t kUpload2 = 0x4B;
constexpr std::uint8_t kUpload1 = 0x4F;
constexpr std::uint8_t kAbort = 0x80;
// Devices of this kind put short upload data in the top bytes.
constexpr std::uint16_t kTopByteKind = 1;

bool IsDownload(std::uint8_t command) {
  return command == kDownload1 || command == kDownload2 || command == kDownload4;
}

// An abort or a time-out does not tell whether a write or a read failed, so the stored request's
// command byte decides the message code.
std::uint16_t DoneCode(const CanNodeRecord &node) {
  return IsDownload(node.sdoRequest[0]) ? McmSdoWriteDone : McmSdoReadDone;
}

// Ends the running request: the device is free for the next one, and the stored request id lets
// the requester match the reply.
void Answer(CanLine *line, std::uint16_t lineIndex, int record, std::uint16_t code,
            std::uint32_t value, std::uint32_t result) {
  CanNodeRecord &node = line->nodes[record];
  node.sdoPending = 0;
  McmPost(line->replyMailbox, code, McmAddress(lineIndex, record), node.requestId, value, result);
}

} // namespace

void McmSdoRequest(CanLine *line, const FbMessage *message) {
  const FbMessage &m = *message;
  const int record = (m.a >> 8) & 0x7F;
  CanNodeRecord &node = line->nodes[record];
  const bool read = m.code != McmSdoWrite1 && m.code != McmSdoWrite2 && m.code != McmSdoWrite4;
  if (node.sdoPending) {
    // The refusal echoes a and b of the new message, because node.requestId still belongs to the
    // request under way.
    McmPost(line->replyMailbox, read ? McmSdoReadDone : McmSdoWriteDone, m.a, m.b, 0, kMcmSdoBusy);
    return;
  }
  const std::uint16_t identifier = node.identifiers[kIdSdoTransmit];
  // No frame can go out without an identifier, so the device is not marked busy.
  if (identifier == 0) {
    return;
  }
  std::uint8_t frame[8] = {};
  std::uint32_t value = m.c;
  switch (m.code) {
  case McmSdoWrite1:
    frame[0] = kDownload1;
    value &= 0xFF;
    break;
  case McmSdoWrite2:
    frame[0] = kDownload2;
    value &= 0xFFFF;
    break;
  case McmSdoWrite4:
    frame[0] = kDownload4;
    break;
  // Each code other than the three writes is a read, whose data bytes are sent as 0.
  default:
    frame[0] = kUpload;
    value = 0;
    break;
  }
  // d holds the index in bits 0-15 and the subindex in bits 16-23: 0x00016040 becomes the bytes 40
  // 60 01, index 0x6040 and subindex 1.
  frame[1] = static_cast<std::uint8_t>(m.d);
  frame[2] = static_cast<std::uint8_t>(m.d >> 8);
  frame[3] = static_cast<std::uint8_t>(m.d >> 16);
  McmPutLe32(frame + 4, value);
  std::memcpy(node.sdoRequest, frame, sizeof frame);
  node.requestId = m.b;
  node.sdoPending = 1;
  // The time-out is in ms and the clock in tenths of one: 500 ms adds 5000. With a time-out of 0
  // the deadline is not looked at.
  node.sdoDeadline = FbSystemTime() + std::uint64_t{node.sdoTimeout} * 10;
  McmSend(line, identifier, 8, frame);
}

void McmSdoClientAnswer(CanLine *line, std::uint16_t lineIndex, int record,
                        const std::uint8_t *data) {
  const CanNodeRecord &node = line->nodes[record];
  // An answer that arrives after the time-out, with no new request pending, is dropped here.
  if (!node.sdoPending) {
    return;
  }
  const std::uint8_t command = data[0];
  const std::uint8_t expedited = command | 0x01; // a size not indicated counts as 4 bytes
  if (command == kDownloadDone) {
    Answer(line, lineIndex, record, McmSdoWriteDone, 0, 0);
  } else if (expedited == kUpload4 || expedited == kUpload2 || expedited == kUpload1) {
    std::uint32_t value = McmLe32(data + 4);
    // For the 2-byte value 0x1234, a device of the top-byte kind sends the word 0x12340000 and
    // needs the shift, while others send 0x00001234.
    const bool top = node.deviceKind == kTopByteKind;
    if (expedited == kUpload2) {
      value = (top ? value >> 16 : value) & 0xFFFF;
    } else if (expedited == kUpload1) {
      value = (top ? value >> 24 : value) & 0xFF;
    }
    Answer(line, lineIndex, record, McmSdoReadDone, value, 0);
  } else if (command == kAbort) {
    // The device's own abort code is handed on as the result, with the value 0.
    Answer(line, lineIndex, record, DoneCode(node), 0, McmLe32(data + 4));
  }
  // Segmented answers and the like end by the time-out.
}

void McmSdoTimeoutStep(McmLineTable *, CanLine *line, std::uint16_t lineIndex, std::uint64_t now) {
  for (int r = 1; r <= McmHighest(line); ++r) {
    const CanNodeRecord &node = line->nodes[r];
    // Answer clears the pending mark, so a request times out only once.
    if (McmInstalled(node) && node.sdoPending && node.sdoTimeout != 0 && now > node.sdoDeadline) {
      Answer(line, lineIndex, r, DoneCode(node), 0, kMcmSdoTimeout);
    }
  }
}
