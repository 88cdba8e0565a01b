/*
 * Runs the touch calibration for the controller type that ts_GetType reports. The ELO and
 * TurboTouch procedures follow one path: status 1 for direct talk, a few commands, one marker and
 * raw reading per target, then a record that is encoded, written to its file and taken into use
 * before status 3 resumes normal running. Their failures leave through Restore. The 3M procedure
 * only shows two targets and waits for the controller's verdict on each.
 */
#include "setup/pages/calib_page.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <utility>

#include "host/hw/port_bus.h"
#include "setup/drivers/calib_files.h"
#include "setup/drivers/touch.h"
#include "setup/pages/sys_page_font.h"
#include "setup/pages/wb_string.h"

namespace {

constexpr DWORD kSettleMs = 100;
constexpr DWORD kBeepMs = 200;
constexpr DWORD kEloPauseMs = 800;
constexpr int kTurboReports = 30;
constexpr std::time_t k3MGiveUpSeconds = 30000;

int Truncated(double value) {
  return static_cast<int>(value);
}

// Cuts the fraction off and raises anything below 1 to 1: 26.9 gives 26, while 0.9 and -20 both
// give 1.
std::int16_t AtLeastOne(double value) {
  const int v = Truncated(value);
  return static_cast<std::int16_t>(v < 1 ? 1 : v);
}

// Bytes that are not listed stay zero. The list must not be longer than the packet, since the loop
// does not check it.
EloPacket Packet(std::initializer_list<std::uint8_t> bytes) {
  EloPacket p = {};
  std::size_t i = 0;
  for (std::uint8_t b : bytes)
    p.bytes[i++] = b;
  return p;
}

// The controller as the boot left it: its set-up and calibration loaded
// again and running, after a procedure that failed half-way.
bool Restore(int width, int height) {
  switch (ts_GetType()) {
  case kTouchElo:
    ts_Config(width, height);
    break;
  case kTouchTurbo: {
    ts_SetStatus(2); // replies only: the set-up takes the next one as its answer
    std::uint8_t reply[8];
    tsTurbo_Command('E');
    tsTurbo_GetPacket(reply, 'A');
    tsTurbo_Config(width, height);
    break;
  }
  default:
    break;
  }
  ts_SetStatus(3);
  // The result is false on every path, so a failing procedure can end with "return Restore(...)".
  return false;
}

} // namespace

void beep(std::uint32_t ms) {
  // 0xB6 sets timer channel 2 to a square wave and announces the divisor low byte first, so the
  // order of the next two writes matters: 0x3A, then 0x02, make 0x023A = 570, a tone of about 2093
  // Hz. Bits 0 and 1 of port 0x61 connect the timer to the speaker; the other bits belong to other
  // hardware and are written back as read.
  _outp(0x43, 0xB6);
  _outp(0x42, 0x3A);
  _outp(0x42, 0x02);
  _outp(0x61, _inp(0x61) | 0x03);
  Sleep(ms);
  _outp(0x61, _inp(0x61) & ~0x03);
}

int getTurbotouch(int *x, int *y) {
  std::uint8_t report[8];
  for (;;) {
    if (!tsTurbo_GetPacket(report, -1))
      return 0;
    if (report[0] & 0x10) // a touching finger
      break;
  }
  // The low three bits of the first byte give the resolution, 8 to 15 bits. The two bytes of a
  // coordinate are joined left-aligned and shifted down to it: with bits 2, r is 10, and bytes
  // 0x40 and 0x20 give (16384 + 64) >> 5 = 514.
  const int r = 8 + (report[0] & 7);
  *x = ((report[1] * 256) + ((report[2] * 2) & 0xFF)) >> (15 - r);
  *y = ((report[3] * 256) + ((report[4] * 2) & 0xFF)) >> (15 - r);
  return 1;
}

CalibPage::CalibPage() : PegWindow(Screen()->Rect(), FF_THIN) {
  InitClient();
  SetColor(PCI_NORMAL, LIGHTGRAY);
  RemoveStatus(0x18);
  PegFont *font = SysPageFont();
  const int fh = font->height;
  const int w = mReal.Width();

  auto *title = new PegPrompt(PegRect(mReal.left + w / 10, 5, mReal.right - w / 10, 5 + 2 * fh),
                              LookupString(41), 0, 0x88, font);
  title->SetColor(PCI_NORMAL, BLUE);
  title->SetColor(PCI_NTEXT, WHITE);
  title->RemoveStatus(0x446);
  Add(title, false);

  const char *text = LookupString(42);
  int widest = 0, lines = 0;
  // The box is sized from the measured text plus 10 pixels each way. A quarter of the spare height
  // goes above it: a box of 100 in a client area of 600 starts 125 down.
  Screen()->MeasureLines(text, font, &widest, &lines);
  const int boxW = widest + 10, boxH = lines * fh + 10;
  const int left = mClient.left + (mClient.Width() - boxW) / 2;
  const int top = mClient.top + (mClient.Height() - boxH) / 4;
  auto *box =
      new PegTextBox(PegRect(left, top, left + boxW - 1, top + boxH - 1), 0, 0x481, nullptr, 1000);
  box->SetFont(font);
  box->DataSet(text);
  box->SetColor(PCI_NORMAL, GetColor(PCI_NORMAL));
  box->SetColor(PCI_NTEXT, BLACK);
  box->RemoveStatus(0x446);
  Add(box, false);
}

// Hiding fills the square with the window's normal colour and does not redraw what lay beneath, so
// targets belong on plain background.
void CalibPage::ShowMarker(int x, int y, bool show) {
  const PegRect square(x - 5, y - 5, x + 5, y + 5);
  Screen()->Invalidate(square);
  BeginDraw();
  if (show) {
    const PegColor black(BLACK, BLACK, CF_NONE);
    Screen()->Line(this, square.left, square.top, square.right, square.bottom, black);
    Screen()->Line(this, square.left, square.bottom, square.right, square.top, black);
  } else {
    const COLORVAL face = GetColor(PCI_NORMAL);
    Screen()->Rectangle(this, square, PegColor(face, face, CF_FILL), 0);
  }
  EndDraw();
}

bool CalibPage::DoCalib() {
  switch (ts_GetType()) {
  case kTouchElo:
    return DoEloCalib();
  case kTouchTurbo:
    return DoTurboCalib();
  case kTouch3M:
    return Do3MCalib();
  default:
    return false;
  }
}

void CalibPage::GetPoint(int x, int y, int *rawX, int *rawY) {
  // Only a touch that begins while this target shows counts.
  ts_SetStatus(1);
  ShowMarker(x, y, true);
  EloPacket p;
  // Waits without a time limit, dropping every other packet. The coordinates follow low byte first
  // and are signed: bytes 0x34, 0x12 give 0x1234.
  while (!ts_ReceivePacket(&p) || p.bytes[0] != 'T' || !(p.bytes[1] & 0x01)) {
  }
  *rawX = static_cast<std::int16_t>(p.bytes[2] | (p.bytes[3] << 8));
  *rawY = static_cast<std::int16_t>(p.bytes[4] | (p.bytes[5] << 8));
  ShowMarker(x, y, false);
  beep(kBeepMs);
}

bool CalibPage::DoEloCalib() {
  const int width = Screen()->GetXRes(), height = Screen()->GetYRes();
  ts_SetStatus(1);
  Sleep(kSettleMs);
  // Each setting is queried, edited in the same packet and sent back, so the bytes not changed
  // here return as the query left them.
  EloPacket p = Packet({'m'});
  if (!ts_QueryCommand(&p))
    return Restore(width, height);
  p.bytes[2] = 0x84;
  p.bytes[7] = 0;
  if (!ts_SetCommand(&p))
    return Restore(width, height);
  p = Packet({'c', 'S'});
  if (!ts_QueryCommand(&p))
    return Restore(width, height);
  p.bytes[2] = 0;
  if (!ts_SetCommand(&p))
    return Restore(width, height);

  // The first two targets are diagonal and give the scale of both axes. The third shares its y
  // with the first and its x with the second, which shows whether the axes are crossed.
  const int R = mReal.right, B = mReal.bottom;
  const int cx = R / 8, cy = B / 8;
  int x1, y1, x2, y2, x3, y3;
  GetPoint(cx, cy + 1, &x1, &y1);
  Sleep(kEloPauseMs);
  GetPoint(7 * cx, 7 * cy, &x2, &y2);
  Sleep(kEloPauseMs);
  GetPoint(7 * cx, cy + 1, &x3, &y3);

  // Raw units per pixel, extended to the screen edges below. With R = 639, cx is 79 and the
  // targets lie 474 pixels apart; raw 500 and 3344 give kx = 6, so xHigh = 3344 + 86 * 6 = 3860
  // and xLow = 500 - 474 = 26. The y distance is one pixel less than 6 * cy because the upper
  // target sits at cy + 1.
  const double kx = static_cast<double>(x2 - x1) / (6 * cx);
  const double ky = static_cast<double>(y2 - y1) / (6 * cy - 1);
  EloCalibRecord record = {};
  record.format = kEloCalibFormat;
  record.width = static_cast<std::uint16_t>(width);
  record.height = static_cast<std::uint16_t>(height);
  record.xHigh = AtLeastOne(x2 + (R - 7 * cx) * kx);
  record.xLow = AtLeastOne(x1 - cx * kx);
  record.yHigh = AtLeastOne(y2 + (B - 7 * cy) * ky);
  record.yLow = AtLeastOne(y1 - (cy + 1) * ky);
  // Only the screen x differs between the first and third targets. If raw x moved by 20 and raw y
  // by 2800, the axes are crossed and the ranges change places.
  record.swap = std::abs(x3 - x1) < std::abs(y3 - y1) ? 1 : 0;
  if (record.swap) {
    std::swap(record.xLow, record.yLow);
    std::swap(record.xHigh, record.yHigh);
  }
  std::uint8_t raw[kEloCalibSize];
  EncodeEloCalib(record, raw);
  if (!WriteCalibFile(kEloCalibFile, kEloCalibSize, raw))
    return Restore(width, height);

  ts_Config(width, height);
  ts_SetStatus(3);
  Sleep(kSettleMs);
  return true;
}

void CalibPage::GetTurboPoint(int x, int y, int *rawX, int *rawY) {
  ts_SetStatus(1);
  ShowMarker(x, y, true);
  long sumX = 0, sumY = 0;
  // Only touching reports count towards the 30; a timeout just reads again, and lifting the finger
  // does not restart the sum.
  for (int read = 0; read < kTurboReports;) {
    int rx, ry;
    if (getTurbotouch(&rx, &ry)) {
      sumX += rx;
      sumY += ry;
      ++read;
    }
  }
  beep(kBeepMs);
  // Reports that arrived during the beep still belong to this target and would otherwise be
  // averaged into the next one.
  tsTurbo_SerialFlush();
  *rawX = static_cast<int>(sumX / kTurboReports);
  *rawY = static_cast<int>(sumY / kTurboReports);
  ShowMarker(x, y, false);
}

bool CalibPage::DoTurboCalib() {
  const int width = Screen()->GetXRes(), height = Screen()->GetYRes();
  ts_SetStatus(1);
  Sleep(kSettleMs);
  std::uint8_t reply[8];
  // The chain stops at the first command or acknowledgement that fails, so 'e' is sent only after
  // 'D' was answered.
  if (!tsTurbo_Command('D') || !tsTurbo_GetPacket(reply, 'A') || !tsTurbo_Command('e') ||
      !tsTurbo_GetPacket(reply, 'A'))
    return Restore(width, height);

  const int R = mReal.right, B = mReal.bottom;
  // Targets at 5 and 95 percent: R = 639 gives 31 and 607.
  const int xL = Truncated(0.05 * R), yL = Truncated(0.05 * B);
  const int xH = Truncated(0.95 * R), yH = Truncated(0.95 * B);
  int tl[2], tr[2], c[2], bl[2], br[2];
  GetTurboPoint(xL, yL, &tl[0], &tl[1]);
  GetTurboPoint(xH, yL, &tr[0], &tr[1]);
  GetTurboPoint(R / 2, B / 2, &c[0], &c[1]);
  GetTurboPoint(xL, yH, &bl[0], &bl[1]);
  GetTurboPoint(xH, yH, &br[0], &br[1]);

  TurboCalibRecord record = {};
  record.width = static_cast<std::uint16_t>(width);
  record.height = static_cast<std::uint16_t>(height);
  // The corners are stored as offsets from the centre reading, in this order, and the centre
  // itself follows in values 8 and 9. A bottom left of (100, 900) with a centre of (500, 500) is
  // stored as -400, 400.
  const int *corners[] = {bl, br, tr, tl};
  for (int i = 0; i < 4; ++i) {
    record.values[2 * i] = corners[i][0] - c[0];
    record.values[2 * i + 1] = corners[i][1] - c[1];
  }
  record.values[8] = c[0];
  record.values[9] = c[1];

  Sleep(500);
  tsTurbo_Command('f');
  tsTurbo_GetPacket(reply, 'A');
  std::uint8_t raw[kTurboCalibSize];
  EncodeTurboCalib(record, raw);
  // The file comes before tsTurbo_Calibra: if it cannot be written, the controller is never given
  // the new values.
  if (!WriteCalibFile(kTurboCalibFile, kTurboCalibSize, raw))
    return Restore(width, height);
  if (!tsTurbo_Calibra(record.values)) {
    // A file the controller never took would be loaded at the next boot as
    // if it had.
    RemoveCalibFile(kTurboCalibFile);
    return Restore(width, height);
  }
  Sleep(1000);
  tsTurbo_Command('E');
  tsTurbo_GetPacket(reply, 'A');
  ts_SetStatus(3);
  Sleep(kSettleMs);
  return true;
}

bool CalibPage::Get3MPoint(int x, int y, bool hide) {
  ShowMarker(x, y, true);
  const std::time_t start = std::time(nullptr);
  std::uint8_t reply[8];
  // The limit, over eight hours, runs anew for each target. Replies other than '0' (refused) and
  // '1' (taken) are ignored.
  while (std::time(nullptr) - start <= k3MGiveUpSeconds) {
    if (!ts3M_ReceivePacket(reply))
      continue;
    if (reply[1] == '0')
      return false;
    if (reply[1] == '1') {
      beep(kBeepMs);
      if (hide)
        ShowMarker(x, y, false);
      return true;
    }
  }
  return false;
}

bool CalibPage::Do3MCalib() {
  ts_SetStatus(1);
  Sleep(kSettleMs);
  std::uint8_t reply[8];
  if (!ts3M_Command("CX") || !ts3M_GetPacket(reply, '0')) {
    ts_SetStatus(3);
    return false;
  }
  const int R = mReal.right, B = mReal.bottom;
  // Lower left, then upper right; the second target is not shown unless the first was taken.
  const bool taken = Get3MPoint(Truncated(0.125 * R), Truncated(0.875 * B), true) &&
                     Get3MPoint(Truncated(0.875 * R), Truncated(0.125 * B), false);
  ts_SetStatus(3);
  return taken;
}
