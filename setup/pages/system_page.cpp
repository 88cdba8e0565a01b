/*
 * Builds the main page and acts on its buttons. The constructor places controls against earlier
 * ones, fills the report and registers the page in pSystemPage last; from then on other threads
 * may switch its icons under csSysPage. Clicks arrive in Message as signals, and keys go through
 * ActivateObject with btnList. Withdraw comes before Destroy, so that no thread reaches an icon of
 * a page being deleted.
 */
#include "setup/pages/system_page.h"

#include <cstdio>

#include "host/kernel/dos_crt.h"
#include "host/kernel/process.h"
#include "setup/drivers/do_port.h"
#include "setup/launcher/boot.h"
#include "setup/launcher/ftp_service.h"
#include "setup/launcher/ini_writer.h"
#include "setup/pages/activate_object.h"
#include "setup/pages/images.h"
#include "setup/pages/page_heading.h"
#include "setup/pages/placement.h"
#include "setup/pages/settings_page.h"
#include "setup/pages/sys_page_button.h"
#include "setup/pages/sys_page_font.h"
#include "setup/pages/system_report.h"
#include "setup/pages/wb_string.h"

namespace {

enum : WORD {
  kReboot = 1,
  kStart = 2,
  kDebug = 3,
  kSettings = 4,
  kDecrFast = 5,
  kDecrSlow = 6,
  kSave = 7,
  kRestore = 8,
  kIncrFast = 9,
  kIncrSlow = 10,
  kScrollUp = 11,
  kScrollDown = 12,
};

// Indexes into btnList. Rows 0 to 3 form the right column and rows 4 to 9 the brightness row, so
// reordering the table moves buttons on the screen.
constexpr int kRowStart = 0, kRowReboot = 3, kRowFirstBright = 4, kRowScrollUp = 10,
              kRowScrollDown = 11;

bool HmiPresent() {
  return _access(".\\HMI.EXE", 0) == 0;
}

} // namespace

// One table serves each page in turn: a button's constructor writes the button into object, which
// the page reads back for placement. The scroll rows need no text because their buttons draw a
// triangle.
BtnInfo SystemPage::btnList[12] = {
    {kStart, LookupString(2), "Clr", 0x0008, 0, nullptr},
    {kDebug, LookupString(3), "F3", 0x028C, 0, nullptr},
    {kSettings, LookupString(4), "F4", 0x028D, 0, nullptr},
    {kReboot, LookupString(5), "F8", 0x0291, 0, nullptr},
    {kDecrFast, LookupString(6), "PgDn", 0x025D, 0, nullptr},
    {kDecrSlow, LookupString(7), "Down", 0x025F, 0, nullptr},
    {kSave, LookupString(8), "Enter", 0x000D, 0, nullptr},
    {kRestore, LookupString(9), "Home", 0x025A, 0, nullptr},
    {kIncrSlow, LookupString(11), "Up", 0x025E, 0, nullptr},
    {kIncrFast, LookupString(10), "PgUp", 0x025C, 0, nullptr},
    {kScrollUp, nullptr, "F5", 0x028E, 0, nullptr},
    {kScrollDown, nullptr, "F6", 0x028F, 0, nullptr},
};
const int SystemPage::btnCount = 12;

SystemPage::SystemPage() : PegWindow(Screen()->Rect(), FF_THIN) {
  InitClient();
  SetColor(PCI_NORMAL, LIGHTGRAY);
  RemoveStatus(0x18);
  PegFont *font = SysPageFont();
  const int fh = font->height;
  const int clientHeight = mClient.Height();
  const int buttonWidth = clientHeight / 6 - 2;
  const int buttonHeight = 3 * fh;

  char title[80];
  std::snprintf(title, sizeof title, "%s Ver. %02d.%02d.%02d", LookupString(1), 2, 28, 0);
  const PageHeading heading = AddPageHeading(this, title, 0x2088, font);
  PegIcon *logo = heading.logo;
  PegPrompt *titlePrompt = heading.title;

  // The brightness row along the bottom, left to right.
  PegThing *previous = nullptr;
  for (int row = kRowFirstBright; row < kRowFirstBright + 6; ++row) {
    auto *button = new SysPageButton(btnList[row], font, kLabelAbove, buttonWidth, buttonHeight);
    Colour(button, GREEN);
    if (!previous) {
      Align(button, 0x01, mClient, 2, 0);
      Align(button, 0x20, mClient, 0, -2);
    } else {
      Align(button, 0x10, previous->mReal, 0, 0);
      Attach(button, 0x02, previous->mReal, 2, 0);
    }
    Add(button, false);
    previous = button;
  }
  const PegRect firstBright = btnList[kRowFirstBright].object->mReal;
  auto *brightness =
      new PegPrompt(mClient.left + 2, firstBright.top - fh - 2, LookupString(12), 0, 0x4041, font);
  brightness->RemoveStatus(0x446);
  Add(brightness, false);

  // The report fills what the logo, title and brightness row leave, so it is made after them; its
  // right edge leaves room for the button column.
  report_ =
      new PegTextBox(PegRect(mClient.left + 5, logo->mReal.bottom + 5,
                             titlePrompt->mReal.right - buttonWidth - 5, brightness->mReal.top - 5),
                     0, 0x2442, nullptr, 1000);
  report_->SetColor(PCI_NORMAL, WHITE);
  report_->SetScrollMode(WSM_AUTOSCROLL);
  report_->SetFont(font);
  Add(report_, false);

  const int iconW = gbSerialOnBitmap.width, iconH = gbSerialOnBitmap.height;
  const int iconTop =
      titlePrompt->mReal.bottom + (report_->mReal.top - titlePrompt->mReal.bottom - iconH) / 2;
  PegRect iconRect(titlePrompt->mReal.right - iconW + 1, iconTop, titlePrompt->mReal.right,
                   iconTop + iconH - 1);
  serialIcon_ = new SysCheckBitmap(iconRect, &gbSerialOnBitmap, &gbSerialOffBitmap, 0);
  Add(serialIcon_, false);
  if (FtpRunning()) {
    // The same rectangle moves left by the icon width plus 5, so a 20-pixel icon goes 25 pixels
    // and leaves a gap of 5.
    iconRect.Shift(-(iconW + 5), 0);
    ethIcon_ = new SysCheckBitmap(iconRect, &gbEthOnBitmap, &gbEthOffBitmap, 0);
    Add(ethIcon_, false);
  }

  // The right column: Start, Debug, Settings, Reboot, then the scroll buttons.
  const int gap = (report_->mReal.Height() - 1 - 6 * buttonHeight) / 5;
  static const COLORVAL kFaces[] = {YELLOW, YELLOW, CYAN, RED};
  previous = nullptr;
  for (int row = kRowStart; row <= kRowReboot; ++row) {
    auto *button = new SysPageButton(btnList[row], font, kLabelAbove, buttonWidth, buttonHeight);
    Colour(button, kFaces[row], row == kRowReboot ? YELLOW : BLACK);
    if (!previous) {
      Align(button, 0x02, titlePrompt->mReal, 0, 0);
      Align(button, 0x10, report_->mReal, 0, 0);
    } else {
      Align(button, 0x02, previous->mReal, 0, 0);
      Attach(button, 0x20, previous->mReal, 0, static_cast<WORD>(gap));
    }
    Add(button, false);
    previous = button;
  }
  auto *up = new SysScrollButton(btnList[kRowScrollUp], font, true, buttonWidth, buttonHeight);
  Colour(up, LIGHTGRAY);
  Align(up, 0x01, previous->mReal, 0, 0);
  Attach(up, 0x20, previous->mReal, 0, static_cast<WORD>(gap));
  Add(up, false);
  auto *down = new SysScrollButton(btnList[kRowScrollDown], font, false, buttonWidth, buttonHeight);
  Colour(down, LIGHTGRAY);
  Align(down, 0x01, up->mReal, 0, 0);
  Attach(down, 0x20, up->mReal, 0, 0);
  Add(down, false);

  const std::string report = SystemReport();
  std::size_t start = 0;
  while (start < report.size()) {
    // Each piece keeps its newline, and a last line without one runs to the end of the text.
    std::size_t end = report.find('\n', start);
    end = end == std::string::npos ? report.size() : end + 1;
    report_->Append(report.substr(start, end - start).c_str(), false);
    start = end;
  }
  report_->SetTopLine(0);

  // Needs the filled report, because its length decides whether the scroll buttons stay.
  RemoveScrollButtonsIfAllShows(this, report_, btnList[kRowScrollUp], btnList[kRowScrollDown]);

  // Registered only when the icons exist, so a status thread finds either no page or a complete
  // one.
  EnterCriticalSection(&csSysPage);
  pSystemPage = this;
  LeaveCriticalSection(&csSysPage);
}

SystemPage::~SystemPage() {
  Withdraw();
  // Set only by HandOver; the change to the settings page keeps the font.
  if (releaseFont_)
    CloseSysPageFont();
}

void SystemPage::Withdraw() {
  // Waiting for the lock lets a running icon update finish. The pointer is cleared only if it
  // still names this page, so the destructor's repeated call leaves a page registered since then
  // alone.
  EnterCriticalSection(&csSysPage);
  if (pSystemPage == this)
    pSystemPage = nullptr;
  LeaveCriticalSection(&csSysPage);
}

// The font goes back only once the page that draws with it is deleted.
void SystemPage::HandOver(const char *local) {
  if (!HmiPresent())
    return;
  Withdraw();
  // The mode must be in the file before eventStart is set. releaseFont_ must be set before
  // Destroy, as the destructor reads it, and after Destroy no member may be used.
  write_private_profile_string("OPTION", "local", local, ".\\HMI.INI");
  releaseFont_ = true;
  Destroy(this);
  SetEvent(eventStart);
}

void SystemPage::Brightness(WORD id) {
  OutPort.LedOn();
  switch (id) {
  case kDecrFast:
    OutPort.DecrBright(5);
    break;
  case kDecrSlow:
    OutPort.DecrBright(1);
    break;
  case kSave:
    OutPort.SaveBright();
    break;
  case kRestore:
    OutPort.RestoreBright();
    break;
  case kIncrFast:
    OutPort.IncrBright(5);
    break;
  case kIncrSlow:
    OutPort.IncrBright(1);
    break;
  }
  // The wait blocks the GUI thread, so the page handles no input for 300 ms.
  Sleep(300);
  OutPort.LedOff();
}

int SystemPage::Message(const PegMessage &message) {
  // A signal number packs the control id and the event as FIRST_SIGNAL + id * 16 + event: an
  // offset of 4 * 16 + PSF_CLICKED is a click on id 4, Settings.
  if (message.type > FIRST_SIGNAL && (message.type - FIRST_SIGNAL) % 16 == PSF_CLICKED) {
    const WORD id = static_cast<WORD>((message.type - FIRST_SIGNAL) / 16);
    switch (id) {
    case kReboot:
      Withdraw();
      EndFtpServer();
      EtsReset();
    case kStart:
      HandOver("0");
      return 0;
    case kDebug:
      HandOver("1");
      return 0;
    case kSettings: {
      // Withdrawn before the new page is built, so no thread uses these icons from here on.
      // Destroy comes last, followed at once by the return, because the running method belongs to
      // the page.
      Withdraw();
      auto *settings = new SettingsPage();
      Presentation()->Center(settings);
      Presentation()->Remove(this, false);
      Presentation()->Add(settings);
      Destroy(this);
      return 0;
    }
    case kDecrFast:
    case kDecrSlow:
    case kSave:
    case kRestore:
    case kIncrFast:
    case kIncrSlow:
      Brightness(id);
      return 0;
    case kScrollUp:
      report_->LineUp();
      return 0;
    case kScrollDown:
      report_->LineDown();
      return 0;
    default:
      break;
    }
  }
  if (message.type == PM_KEY || message.type == PM_KEY_RELEASE) {
    const bool down = message.type == PM_KEY;
    const int key = static_cast<WORD>(message.data);
    // Repeated key-down messages of the held key are dropped until its release.
    if (down && key == heldKey_)
      return 0;
    // Shift is taken at the first press and reused for the release, so letting go of Shift first
    // still looks up the same row. For F5, heldKey_ goes from 0 to 0x028E and back to 0, provided
    // ActivateObject accepts both messages.
    if (down && heldKey_ == 0)
      heldShift_ = (message.words[1] & KS_SHIFT) != 0;
    if (ActivateObject(btnList, btnCount, static_cast<WORD>(key), heldShift_, down))
      heldKey_ = down ? key : 0;
    return 0;
  }
  return PegWindow::Message(message);
}
