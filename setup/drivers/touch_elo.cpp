// The ELO SmartSet controller: frames of 'U', an 8-byte packet and a
// checksum; commands acknowledged with 'A' packets; 'T' touch reports.

#include <cstring>

#include "host/kernel/dos_crt.h"
#include "setup/drivers/calib_files.h"
#include "setup/drivers/mouse_driver.h"
#include "setup/drivers/touch_internal.h"

namespace {

constexpr std::uint8_t kLead = 'U';
constexpr int kFrameBytes = 10;
constexpr int kReportBytes = 6; // 'T', status, x, y

} // namespace

// The receiver, per byte: a frame starts at 'U'; its 8 packet bytes are
// summed from 0xFF and the frame is taken when the tenth byte equals the sum.
void ts_EloReceive(void *, DWORD count, const BYTE *bytes) {
  TouchAssembler &a = ts_Assembler;
  for (DWORD i = 0; i < count; ++i) {
    const std::uint8_t byte = bytes[i];
    if (TouchState == 0)
      continue;
    if (TouchState > 3)
      TouchState = 3;
    if (a.kind == 0) {
      if (byte == kLead) {
        ts_StartFrame(1);
        // ts_StartFrame leaves the sum alone, so it is seeded here. The lead byte is not stored or
        // added: 0xFF already includes it, being 0xAA + 0x55 ('U').
        a.sum = 0xFF;
      }
      continue;
    }
    // Inside a frame a 'U' is plain data; only the count of eight ends the packet part.
    if (a.position < kTouchPacketBytes) {
      a.frame[a.position++] = byte;
      a.sum = static_cast<std::uint8_t>(a.sum + byte);
      continue;
    }
    // The frame is closed before its checksum is tested, so a bad one is simply dropped and the
    // next 'U' starts afresh.
    a.kind = 0;
    if (byte != a.sum)
      continue;
    const bool report = a.frame[0] == 'T';
    // State 1 passes every packet to the waiting reader, state 2 all but touch reports. State 3
    // drops everything except reports, so a command sent then would never see its acknowledgement.
    if (TouchState == 1 || (TouchState == 2 && !report)) {
      ts_QueueReply();
    } else if (TouchState == 3 && report) {
      std::memset(a.frame + kReportBytes, 0, kTouchPacketBytes - kReportBytes);
      ts_QueueReport();
    }
  }
}

namespace {

// Bytes not listed stay zero. There is no bounds check, so the list must fit the packet.
EloPacket Packet(std::initializer_list<std::uint8_t> bytes) {
  EloPacket p = {};
  std::size_t i = 0;
  for (std::uint8_t b : bytes)
    p.bytes[i++] = b;
  return p;
}

// Low byte first: 640 is 0x0280 and is stored as 0x80, 0x02.
void Put16(EloPacket &p, int at, int value) {
  p.bytes[at] = static_cast<std::uint8_t>(value);
  p.bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

bool Acknowledged() {
  EloPacket ack;
  return ts_GetPacket(&ack, 'A') && ack.bytes[2] == '0';
}

void Message(const char *text, DWORD level) {
  if (PcMouseMessageLevel >= level)
    EtsDisplayMessage("%s", text);
}

} // namespace

int ts_SendPacket(EloPacket *packet) {
  std::uint8_t frame[kFrameBytes];
  frame[0] = kLead;
  std::memcpy(frame + 1, packet->bytes, kTouchPacketBytes);
  // The sum runs over the lead byte and the packet, modulo 256. For 'a' followed by seven zeros it
  // is 0xAA + 0x55 + 0x61, which leaves 0x60.
  std::uint8_t sum = 0xAA;
  for (int i = 0; i < kFrameBytes - 1; ++i)
    sum = static_cast<std::uint8_t>(sum + frame[i]);
  frame[kFrameBytes - 1] = sum;
  return ts_Send(frame, kFrameBytes);
}

int ts_ReceivePacket(EloPacket *packet) {
  return ts_ReceiveEntry(packet->bytes);
}

int ts_GetPacket(EloPacket *packet, char type) {
  // Packets of other types are discarded, and each one received starts a new wait. On failure the
  // caller's packet may hold the last one discarded.
  while (ts_ReceivePacket(packet))
    if (packet->bytes[0] == static_cast<std::uint8_t>(type))
      return 1;
  return 0;
}

int ts_QueryCommand(EloPacket *packet) {
  // A query is a lower-case letter and its answer the same letter in upper case: 'c' (0x63)
  // expects 'C' (0x43). It is worked out first because the answer overwrites the query in the same
  // packet.
  const char reply = static_cast<char>(packet->bytes[0] - 'a' + 'A');
  ts_SendPacket(packet);
  // The answer comes before the acknowledgement, which is read into a packet of its own so that
  // the answer survives for the caller.
  return ts_GetPacket(packet, reply) && Acknowledged();
}

int ts_SetCommand(EloPacket *packet) {
  ts_SendPacket(packet);
  return Acknowledged();
}

// Returns 0 when a checked command is not acknowledged. A missing or rejected calibration file
// still gives 1, with no calibration points sent.
int ts_Config(int width, int height) {
  EloPacket p = Packet({'M', 0x00, 0x45, 0x0E});
  if (!ts_SetCommand(&p)) {
    EtsDisplayMessage("Touch Screen: set modes failed\n");
    return 0;
  }
  TouchMode = 2;
  p = Packet({'Q', 2});
  if (!ts_SetCommand(&p)) {
    EtsDisplayMessage("Touch Screen: set quiet failed\n");
    return 0;
  }
  p = Packet({'4'});
  if (!ts_SetCommand(&p)) {
    EtsDisplayMessage("Touch Screen: set output format failed\n");
    return 0;
  }

  std::uint8_t raw[kEloCalibSize] = {};
  const CalibRead read = ReadCalibFile(kEloCalibFile, kEloCalibSize, raw);
  if (read == CalibRead::Missing)
    return 1;
  if (read == CalibRead::WrongSize) {
    EtsDisplayMessage("Touch Screen: old calibration file\n");
    dos_remove(kEloCalibFile);
    return 1;
  }
  // The buffer started zeroed, so decoding is defined even after a failed read; the test below
  // then rejects the result.
  const EloCalibRecord record = DecodeEloCalib(raw);
  // The record must belong to the present screen size and span a non-empty range on both axes. One
  // that does not is deleted, as a file of the wrong size is.
  if (read != CalibRead::Read || record.width != width || record.height != height ||
      record.xLow == record.xHigh || record.yLow == record.yHigh) {
    EtsDisplayMessage("Touch Screen: invalid calibration file\n");
    dos_remove(kEloCalibFile);
    return 1;
  }

  p = Packet({'C', 'X'});
  Put16(p, 2, record.xLow);
  Put16(p, 4, record.xHigh);
  if (!ts_SetCommand(&p)) {
    EtsDisplayMessage("Touch Screen: set X calibration points failed\n");
    return 0;
  }
  p = Packet({'C', 'Y'});
  Put16(p, 2, record.yLow);
  Put16(p, 4, record.yHigh);
  if (!ts_SetCommand(&p)) {
    EtsDisplayMessage("Touch Screen: set Y calibration points failed\n");
    return 0;
  }
  // The answer to the query arrives as a 'C' packet, which is itself the set command. Changing one
  // byte and sending it back keeps the controller's other values.
  p = Packet({'c', 'S'});
  bool swapped = ts_QueryCommand(&p);
  if (swapped) {
    p.bytes[2] = record.swap;
    swapped = ts_SetCommand(&p);
  }
  if (!swapped) {
    EtsDisplayMessage("Touch Screen: set swap axes flag failed\n");
    return 0;
  }
  p = Packet({'S', 'X'});
  Put16(p, 4, width);
  ts_SetCommand(&p);
  p = Packet({'S', 'Y'});
  Put16(p, 4, height);
  ts_SetCommand(&p);
  p = Packet({'s', 'S'});
  if (ts_QueryCommand(&p)) {
    // Only the three lowest bits are cleared; the rest go back as they were read.
    p.bytes[2] &= static_cast<std::uint8_t>(~0x07);
    ts_SetCommand(&p);
  }
  return 1;
}

int ts_Probe(int com) {
  if (!ts_OpenPort(com, ts_EloReceive, 0x0303, "Touch", 10, "Touch Screen Wait Packet"))
    return 0;
  const std::uint8_t xon = 0x11;
  if (!ts_Send(&xon, 1)) {
    Message("Touch: error sending ^Q\n", 30);
    ts_ClosePort();
    return 0;
  }
  const std::uint8_t fill[10] = {};
  if (!ts_Send(fill, sizeof fill))
    Message("Touch: error sending fill chars\n", 30);
  Sleep(100);

  Message("Touch: send ACK...\n", 30);
  EloPacket p = Packet({'a'});
  ts_SendPacket(&p);
  bool answered = false;
  // The command is sent once, then up to four waits of 800 ms follow. Any packet counts as an
  // answer here.
  for (int i = 0; i < 4 && !answered; ++i)
    answered = ts_ReceivePacket(&p) != 0;
  Message(answered ? "Touch: OK\n" : "Touch: error\n", 30);
  if (!answered)
    return ts_ProbeFailed("");

  Message("Touch: send QUIET\n", 30);
  p = Packet({'Q', 2});
  ts_SendPacket(&p);
  // From here the very next packet must be the expected one; nothing is skipped, unlike in
  // ts_GetPacket.
  if (!ts_ReceivePacket(&p) || p.bytes[0] != 'A')
    return ts_ProbeFailed("");

  Message("Touch: send DIAGNOSTIC\n", 30);
  p = Packet({'d'});
  ts_SendPacket(&p);
  if (!ts_ReceivePacket(&p) || p.bytes[0] != 'D')
    return ts_ProbeFailed("");
  if (p.bytes[1] != 0) {
    if (PcMouseMessageLevel >= 10)
      EtsDisplayMessage("Controller power-on diagnostics failed - code %02Xh\n", p.bytes[1]);
    return ts_ProbeFailed("");
  }
  // This acknowledgement follows the diagnostic answer. Left in the ring, it would be taken for
  // the reply to the first command of ts_Config.
  if (!ts_ReceivePacket(&p) || p.bytes[0] != 'A' || p.bytes[2] != '0')
    return ts_ProbeFailed("");

  Message("Touch: found ELO controller\n", 30);
  // Must come before ts_ProbeFound, which enters state 3, where acknowledgements are no longer
  // queued.
  ts_Config(ts_XRes, ts_YRes);
  return ts_ProbeFound(com);
}
