// The TurboTouch controller: commands {0x01, letter, 0x0D}, replies framed
// the same way, 5-byte touch reports, and a calibration frame of ten values.

#include <cstdio>

#include "host/kernel/dos_crt.h"
#include "setup/drivers/calib_files.h"
#include "setup/drivers/mouse_driver.h"
#include "setup/drivers/touch_internal.h"

namespace {

constexpr std::uint8_t kStart = 0x01;
constexpr std::uint8_t kEnd = 0x0D;
constexpr int kReportBytes = 5;
constexpr int kCalibraBytes = 43;
constexpr DWORD kCalibraTimeoutMs = 1000;
enum Kind { kNone = 0, kReply = 1, kReport = 2 };

// Accepts 0x80 to 0x87 and 0x90 to 0x97. Bit 4 is the touch bit, and the low three bits give the
// resolution that ts_TakeReport decodes.
bool ReportStart(std::uint8_t byte) {
  return (byte & 0xE8) == 0x80; // bits 7, 6, 5 and 3 read 1, 0, 0, 0
}

} // namespace

// The receiver, per byte, by TouchState: 2 takes replies (0x01 to 0x0D, 8
// bytes at most); 1 replies and reports; 3 reports, delivered only when
// their touch bit differs from the last delivered one.
void tsTurbo_Receive(void *, DWORD count, const BYTE *bytes) {
  TouchAssembler &a = ts_Assembler;
  for (DWORD i = 0; i < count; ++i) {
    const std::uint8_t byte = bytes[i];
    if (TouchState == 0)
      continue;
    if (TouchState > 3)
      TouchState = 3;
    if (a.kind == kNone) {
      // State 1 mixes replies and reports, so a report must pass the stricter test there; in state
      // 3 bit 7 alone is enough.
      if (TouchState != 3 && byte == kStart)
        ts_StartFrame(kReply);
      else if ((TouchState == 1 && ReportStart(byte)) || (TouchState == 3 && (byte & 0x80)))
        ts_StartFrame(kReport);
      else
        continue;
      a.frame[a.position++] = byte;
      continue;
    }
    // The byte that finds the buffer full is dropped along with the frame, which keeps the write
    // below within its 8 bytes.
    if (a.position >= kTouchPacketBytes) { // a reply without its end
      a.kind = kNone;
      continue;
    }
    a.frame[a.position++] = byte;
    if (a.kind == kReply) {
      if (byte == kEnd) {
        a.kind = kNone;
        ts_QueueReply();
      }
      continue;
    }
    if (a.position < kReportBytes)
      continue;
    a.kind = kNone;
    if (TouchState == 1) {
      // In state 1 every report goes to the thread waiting on the semaphore, whether or not the
      // touch bit changed; lastTouch is left alone.
      ts_QueueReply();
    } else {
      const int touch = (a.frame[0] >> 4) & 1;
      if (touch != a.lastTouch) {
        a.lastTouch = touch;
        ts_QueueReport();
      }
    }
  }
}

namespace {

bool Reply(std::uint8_t *buffer, char letter) {
  return tsTurbo_GetPacket(buffer, letter) != 0;
}

} // namespace

int tsTurbo_Command(char command) {
  const std::uint8_t frame[3] = {kStart, static_cast<std::uint8_t>(command), kEnd};
  return ts_Send(frame, sizeof frame);
}

int tsTurbo_ReceivePacket(std::uint8_t *buffer) {
  return ts_ReceiveEntry(buffer);
}

int tsTurbo_GetPacket(std::uint8_t *buffer, int type) {
  // Anything that does not match is consumed and lost, and the wait begins again for the next
  // packet.
  while (tsTurbo_ReceivePacket(buffer)) {
    if (type == -1 && (buffer[0] & 0x80))
      return 1;
    if (buffer[0] == kStart && buffer[1] == type)
      return 1;
  }
  return 0;
}

int tsTurbo_Calibra(const std::int32_t values[10]) {
  // Three framing bytes and ten values of four digits make 43. The extra byte holds the last
  // terminator, which is not sent; each earlier one is overwritten by the next value.
  char frame[kCalibraBytes + 1];
  frame[0] = kStart;
  frame[1] = 'g';
  frame[2] = kEnd;
  // The mask keeps each value to exactly four digits, negative ones included: -1 becomes FFFF.
  for (int i = 0; i < 10; ++i)
    std::snprintf(frame + 3 + 4 * i, 5, "%04X", static_cast<unsigned>(values[i]) & 0xFFFFu);
  // The frame is a local buffer, so the synchronous transmit is needed: it returns only when the
  // driver has taken all bytes or the time is up, and then lets go of the buffer.
  return EtsSerialTransmitSync(ts_Port, kCalibraBytes, reinterpret_cast<const BYTE *>(frame),
                               kCalibraTimeoutMs);
}

int tsTurbo_Config(int width, int height) {
  std::uint8_t raw[kTurboCalibSize] = {};
  const CalibRead read = ReadCalibFile(kTurboCalibFile, kTurboCalibSize, raw);
  // Without a file nothing is sent, and that counts as success.
  if (read == CalibRead::Missing)
    return 1;
  if (read == CalibRead::WrongSize) {
    EtsDisplayMessage("Touch Screen: old calibration file\n");
    dos_remove(kTurboCalibFile);
    return 0;
  }
  const TurboCalibRecord record = DecodeTurboCalib(raw);
  if (read != CalibRead::Read || record.width != width || record.height != height) {
    EtsDisplayMessage("Touch Screen: invalid calibration file\n");
    dos_remove(kTurboCalibFile);
    return 0;
  }
  if (!tsTurbo_Calibra(record.values))
    return 0;
  tsTurbo_Command('E');
  std::uint8_t reply[kTouchPacketBytes];
  // The very next packet must be the complete 'A' reply; others are not skipped.
  if (!tsTurbo_ReceivePacket(reply) || reply[0] != kStart || reply[1] != 'A' || reply[2] != kEnd)
    return 0;
  // This also empties the ring and the semaphore, and replies are no longer framed afterwards.
  ts_SetStatus(3);
  return 1;
}

void tsTurbo_SerialFlush() {
  std::uint8_t buffer[kTouchPacketBytes];
  // Ends only when a whole 800 ms wait brings no reply, so a flush takes at least that long once
  // the semaphore exists.
  while (tsTurbo_ReceivePacket(buffer)) {
  }
  // The receiver writes the same assembler at interrupt time, so a half-built frame is dropped
  // with interrupts off.
  _disable();
  ts_StartFrame(kNone);
  _enable();
}

int tsTurbo_Probe(int com) {
  if (!ts_OpenPort(com, tsTurbo_Receive, 0x0003, "TurboTouch", 0x7FFFFFFF,
                   "Turbo Touch Screen Wait Packet"))
    return 0;
  std::uint8_t buffer[kTouchPacketBytes];
  bool found = false;
  // Both exchanges must succeed within one attempt; a failure in either starts again from 'J'.
  for (int attempt = 0; attempt < 3 && !found; ++attempt)
    found =
        tsTurbo_Command('J') && Reply(buffer, 'P') && tsTurbo_Command('E') && Reply(buffer, 'A');
  if (!found)
    return ts_ProbeFailed("");
  tsTurbo_Config(ts_XRes, ts_YRes);
  TouchMode = 1;
  return ts_ProbeFound(com);
}
