// The 3M controller: commands 0x01, text, 0x0D; replies framed the same
// way; 5-byte touch reports.

#include <cstring>

#include "setup/drivers/mouse_driver.h"
#include "setup/drivers/touch_internal.h"

namespace {

constexpr std::uint8_t kStart = 0x01;
constexpr std::uint8_t kEnd = 0x0D;
constexpr int kReportBytes = 5;
enum Kind { kNone = 0, kReply = 1, kReport = 2 };

} // namespace

// The receiver, per byte, by TouchState: 1 and 2 take replies (0x01 to
// 0x0D, 8 bytes at most); 3 takes reports, delivered only when their touch
// state differs from the last delivered one.
void ts3M_Receive(void *, DWORD count, const BYTE *bytes) {
  TouchAssembler &a = ts_Assembler;
  for (DWORD i = 0; i < count; ++i) {
    const std::uint8_t byte = bytes[i];
    if (TouchState == 0)
      continue;
    if (TouchState > 3)
      TouchState = 3;
    // Outside a frame, bytes that cannot open one are dropped, so the receiver finds its place
    // again at the next 0x01 or, in state 3, the next byte with bit 7 set.
    if (a.kind == kNone) {
      if (TouchState != 3 && byte == kStart)
        ts_StartFrame(kReply);
      else if (TouchState == 3 && (byte & 0x80))
        ts_StartFrame(kReport);
      else
        continue;
      a.frame[a.position++] = byte;
      continue;
    }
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
    // Bit 7 is already known to be set, so bit 6 decides: 0xC0 gives 1, 0x80 gives 0. Further
    // reports of a held touch are dropped, so its movement never reaches the ring.
    const int touch = (a.frame[0] & 0xC0) == 0xC0 ? 1 : 0;
    if (touch != a.lastTouch) {
      a.lastTouch = touch;
      ts_QueueReport();
    }
  }
}

int ts3M_Command(const char *text) {
  std::uint8_t frame[kTouchPacketBytes * 4];
  const std::size_t length = std::strlen(text);
  // The two framing bytes leave room for 30 characters of text; a longer one is refused with
  // nothing sent.
  if (length + 2 > sizeof frame)
    return 0;
  frame[0] = kStart;
  std::memcpy(frame + 1, text, length);
  frame[length + 1] = kEnd;
  return ts_Send(frame, static_cast<int>(length + 2));
}

int ts3M_ReceivePacket(std::uint8_t *buffer) {
  return ts_ReceiveEntry(buffer);
}

int ts3M_GetPacket(std::uint8_t *buffer, int type) {
  // Packets that do not match are consumed and lost, and each pass starts a new wait. Type 0
  // accepts whatever comes, -1 a packet with bit 7 set, and other values are compared with the
  // reply's second byte.
  while (ts3M_ReceivePacket(buffer)) {
    if (type == 0)
      return 1;
    if (type == -1 && (buffer[0] & 0x80))
      return 1;
    if (buffer[0] == kStart && buffer[1] == type)
      return 1;
  }
  return 0;
}

int ts3M_Probe(int com) {
  if (!ts_OpenPort(com, ts3M_Receive, 0x0303, "3M Touch", 0x7FFFFFFF,
                   "3M Touch Screen Wait Packet"))
    return 0;
  std::uint8_t buffer[kTouchPacketBytes];
  bool found = false;
  for (int attempt = 0; attempt < 3 && !found; ++attempt)
    found = ts3M_Command("Z") && ts3M_GetPacket(buffer, '0') && ts3M_Command("OI") &&
            ts3M_GetPacket(buffer, 0);
  if (!found)
    return ts_ProbeFailed("3M ");
  // The reply to this command is taken, whatever it says, so that it is not mistaken for the
  // answer to the next one.
  ts3M_Command("FT");
  ts3M_GetPacket(buffer, 0);
  ts3M_Command("MDU");
  // The answer only chooses the mode; the controller counts as found either way.
  TouchMode = ts3M_GetPacket(buffer, '0') ? 2 : 1;
  return ts_ProbeFound(com);
}
