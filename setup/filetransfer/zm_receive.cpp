// The receive side of the wire layer.
#include "setup/filetransfer/com_port.h"
#include "setup/filetransfer/zm_crc.h"
#include "setup/filetransfer/zm_protocol.h"
#include "setup/filetransfer/zm_timer.h"

namespace {

// Waits for the CR and LF after a hex header: peers end hex headers
// differently (no XON after ZACK and ZFIN, sometimes nothing at all), so the
// wait is short and never blocks a following header.
constexpr int kHexTrailerMs = 100;
constexpr int kDataByteMs = 5000;
constexpr int kCrcByteMs = 1000;

int gCanCount = 0; // consecutive ZDLE/CAN bytes received
// Bytes read ahead and given back, the next one last.
int gHeld[3];
int gHeldCount = 0;
// The last byte CommRx returned was a raw ZPAD.
bool gAfterPad = false;

void HoldBack(int c) {
  if (gHeldCount < 3)
    gHeld[gHeldCount++] = c;
}

bool IsXonXoff(int c) {
  return c == 0x11 || c == 0x13 || c == 0x91 || c == 0x93;
}

bool IsControl(int c) {
  return (c & 0x60) == 0;
}

// A byte straight from the port, not counted.
int ReadPort(int timeoutMs) {
  if (gHeldCount > 0)
    return gHeld[--gHeldCount];
  return ComPortRxChar(timeoutMs);
}

int HexDigit(int c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

// One header byte as two lower-case hex digits.
int RxHexByte(int timeoutMs) {
  int value = 0;
  for (int i = 0; i < 2; ++i) {
    int c;
    do {
      c = CommRxRaw(timeoutMs);
      if (c < 0)
        return c;
      c &= 0x7F;
    } while (c == XON || c == XOFF);
    const int digit = HexDigit(c);
    if (digit < 0)
      return ZM_TIMEOUT;
    value = value << 4 | digit;
  }
  return value;
}

// CR, LF and XON after a hex header: each taken only when it is the byte
// expected; anything else stays for the next read.
void RxHexTrailer() {
  const int cr = ReadPort(kHexTrailerMs);
  if (cr < 0)
    return;
  if ((cr & 0x7F) != 0x0D) {
    HoldBack(cr);
    return;
  }
  const int lf = ReadPort(kHexTrailerMs);
  if (lf < 0)
    return;
  if ((lf & 0x7F) != 0x0A) {
    HoldBack(lf);
    return;
  }
  const int xon = zqueue_peek(&zm_receive_queue);
  if (xon == 0x11 || xon == 0x91)
    ComPortRxPending();
}

enum class Hunt { Found, TimedOut, Aborted, BadFormat, BadBody };

// Reads one header. The hunt for its start ends by the deadline of the
// caller's time-out (a stream of junk does not hold it longer); the header's
// own bytes get the caller's time-out each.
Hunt RxHeader(const TIMER &deadline, int timeoutMs, int &type) {
  rxd_header_len = 0;
  for (;;) {
    int c;
    do {
      const std::uint32_t left = deadline.remaining();
      if (left == 0)
        return Hunt::TimedOut;
      c = CommRxRaw(static_cast<int>(left));
      if (c == ZM_ABORT)
        return Hunt::Aborted;
      if (c < 0)
        return Hunt::TimedOut;
    } while (c != ZPAD);
    do {
      c = CommRxRaw(timeoutMs);
    } while (c == ZPAD);
    if (c == ZM_ABORT)
      return Hunt::Aborted;
    if (c < 0)
      return Hunt::BadBody;
    if (c != ZDLE)
      continue;
    const int format = CommRx(timeoutMs);
    if (format == ZM_ABORT)
      return Hunt::Aborted;
    if (format < 0)
      return Hunt::BadBody;
    std::uint8_t header[kHeaderSize];
    bool crc32 = false;
    if (format == ZBIN || format == ZBIN32) {
      crc32 = format == ZBIN32;
      const int crcBytes = crc32 ? 4 : 2;
      std::uint8_t crc[4];
      for (std::size_t i = 0; i < kHeaderSize + crcBytes; ++i) {
        const int b = CommRx(timeoutMs);
        if (b == ZM_ABORT)
          return Hunt::Aborted;
        if (b < 0 || b > 0xFF)
          return Hunt::BadBody;
        (i < kHeaderSize ? header[i] : crc[i - kHeaderSize]) = static_cast<std::uint8_t>(b);
      }
      if (crc32) {
        const std::uint32_t got =
            crc[0] | crc[1] << 8 | crc[2] << 16 | static_cast<std::uint32_t>(crc[3]) << 24;
        if (~crc32_block(header, kHeaderSize) != got)
          return Hunt::BadBody;
      } else if (crc16_block(header, kHeaderSize) != (crc[0] << 8 | crc[1])) {
        return Hunt::BadBody;
      }
    } else if (format == ZHEX) {
      std::uint8_t crc[2];
      for (std::size_t i = 0; i < kHeaderSize + 2; ++i) {
        const int b = RxHexByte(timeoutMs);
        if (b == ZM_ABORT)
          return Hunt::Aborted;
        if (b < 0)
          return Hunt::BadBody;
        (i < kHeaderSize ? header[i] : crc[i - kHeaderSize]) = static_cast<std::uint8_t>(b);
      }
      if (crc16_block(header, kHeaderSize) != (crc[0] << 8 | crc[1]))
        return Hunt::BadBody;
      RxHexTrailer();
    } else {
      return Hunt::BadFormat;
    }
    for (std::size_t i = 0; i < kHeaderSize; ++i)
      rxd_header[i] = header[i];
    rxd_header_len = kHeaderSize;
    rxd_header_crc32 = crc32;
    type = header[0];
    if (type == ZDATA)
      zm_position = rxd_header_pos();
    else if (type == ZFILE)
      zm_position = 0;
    return Hunt::Found;
  }
}

} // namespace

void zm_reset_receiver() {
  gCanCount = 0;
  gHeldCount = 0;
  gAfterPad = false;
  rxd_header_crc32 = false;
  rxd_header_len = 0;
  zm_position = 0;
}

int CommRxRaw(int timeoutMs) {
  const int c = ReadPort(timeoutMs);
  if (c < 0)
    return ZM_TIMEOUT;
  if (c == ZDLE) {
    if (++gCanCount >= 5) {
      gCanCount = 0;
      return ZM_ABORT;
    }
  } else {
    gCanCount = 0;
  }
  return c;
}

void CommRxPutBack(int c) {
  HoldBack(c);
}

int CommRx(int timeoutMs) {
  for (;;) {
    int c = CommRxRaw(timeoutMs);
    if (c < 0)
      return c;
    if (IsXonXoff(c))
      continue;
    if (c != ZDLE) {
      if (escape_all_control_characters && IsControl(c))
        continue;
      gAfterPad = c == ZPAD;
      return c;
    }
    // Inside an escape.
    const bool afterPad = gAfterPad;
    gAfterPad = false;
    for (;;) {
      c = CommRxRaw(timeoutMs);
      if (c < 0)
        return c;
      if (IsXonXoff(c) || c == ZDLE)
        continue;
      // "*", ZDLE, "B" is a hex header where data were expected (a sender
      // that started again): a sender that does not escape control bytes
      // never sends 0x02 as ZDLE "B".
      if (c == ZHEX && afterPad && !escape_all_control_characters) {
        HoldBack(ZHEX);
        HoldBack(ZDLE);
        HoldBack(ZPAD);
        return ZM_HEADER;
      }
      switch (c) {
      case ZCRCE:
      case ZCRCG:
      case ZCRCQ:
      case ZCRCW:
        return c | GOTOR;
      case ZRUB0:
        return 0x7F;
      case ZRUB1:
        return 0xFF;
      default:
        break;
      }
      if (escape_all_control_characters && IsControl(c))
        continue;
      if ((c & 0x60) == 0x40)
        return c ^ 0x40;
    }
  }
}

namespace {

// Reads until a valid header, a time-out of the hunt or an abort. A format
// byte that is none of the three only means the hunt goes on; with nak, a
// damaged header is answered by ZNAK and reading goes on, else it is a
// time-out.
int RxHeaderUntil(int timeoutMs, bool nak) {
  TIMER deadline;
  deadline.setDelay(timeoutMs > 0 ? static_cast<std::uint32_t>(timeoutMs) : 0);
  for (;;) {
    int type = 0;
    switch (RxHeader(deadline, timeoutMs, type)) {
    case Hunt::Found:
      return type;
    case Hunt::Aborted:
      return ZM_ABORT;
    case Hunt::TimedOut:
      return ZM_TIMEOUT;
    case Hunt::BadBody:
      if (!nak)
        return ZM_TIMEOUT;
      CommTxZNak();
      break;
    case Hunt::BadFormat:
      if (nak)
        CommTxZNak();
      break;
    }
  }
}

} // namespace

int CommRxHeader(int timeoutMs) {
  return RxHeaderUntil(timeoutMs, false);
}

int CommRxHeaderAndCheck(int timeoutMs) {
  return RxHeaderUntil(timeoutMs, true);
}

int CommRxHeaderIfSent(int timeoutMs) {
  for (;;) {
    int c = gHeldCount > 0 ? gHeld[--gHeldCount] : ComPortRxPending();
    if (c < 0)
      return ZM_TIMEOUT;
    if (c == ZPAD) {
      HoldBack(c);
      return CommRxHeader(timeoutMs);
    }
    if (c != ZDLE) {
      gCanCount = 0;
    } else if (++gCanCount >= 5) {
      gCanCount = 0;
      return ZM_ABORT;
    }
  }
}

int CommRxData(std::uint8_t *buf, std::size_t capacity, std::size_t &len, int &end) {
  len = 0;
  end = 0;
  const bool crc32 = rxd_header_crc32;
  std::uint32_t crc32Reg = 0xFFFFFFFFu;
  std::uint16_t crc16Reg = 0;
  for (;;) {
    const int c = CommRx(kDataByteMs);
    if (c < 0)
      return c;
    if (c & GOTOR) {
      end = c & 0xFF;
      break;
    }
    if (len == capacity)
      return ZM_TIMEOUT; // longer than the buffer: asked for again like a damaged one
    buf[len++] = static_cast<std::uint8_t>(c);
    if (crc32)
      crc32Reg = crc32_update(crc32Reg, static_cast<std::uint8_t>(c));
    else
      crc16Reg = crc16_update(crc16Reg, static_cast<std::uint8_t>(c));
  }
  const int crcBytes = crc32 ? 4 : 2;
  std::uint32_t got = 0;
  for (int i = 0; i < crcBytes; ++i) {
    const int b = CommRx(kCrcByteMs);
    if (b < 0)
      return b;
    if (b > 0xFF)
      return ZM_TIMEOUT;
    got = crc32 ? got | static_cast<std::uint32_t>(b) << (8 * i)
                : got << 8 | static_cast<std::uint32_t>(b);
  }
  const std::uint8_t endByte = static_cast<std::uint8_t>(end);
  const bool good =
      crc32 ? ~crc32_update(crc32Reg, endByte) == got : crc16_update(crc16Reg, endByte) == got;
  if (!good)
    return ZM_TIMEOUT;
  zm_position += static_cast<std::uint32_t>(len);
  return end == ZCRCG || end == ZCRCQ ? ZM_MORE : ZM_FRAME_END;
}

void CommRxDataReply(int end, std::uint32_t pos) {
  if (end == ZCRCQ || end == ZCRCW)
    CommTxPosHeader(ZACK, pos);
}
