#include "setup/pages/page_stand_ins.h"

#include "host/kernel/dos_crt.h"
#include "setup/launcher/boot.h"
#include "setup/launcher/ini_writer.h"
#include "setup/pages/sys_page_font.h"
#include "setup/pages/wb_string.h"

namespace {

constexpr WORD kKeyF1 = 0x28A;
constexpr WORD kKeyF2 = 0x28B;
constexpr WORD kStartTimer = 1;

bool HmiPresent() {
  return _access(".\\HMI.EXE", 0) == 0;
}

PegRect PageRect() {
  return PegThing::Screen()->Rect();
}

void OpenMainPage(PegThing *from) {
  auto *page = new SystemPage();
  PegThing::Presentation()->Add(page);
  from->Destroy(from);
}

} // namespace

void ReleaseBootSequence(PegThing *page, const char *local) {
  write_private_profile_string("OPTION", "local", local, ".\\HMI.INI");
  CloseSysPageFont();
  page->Destroy(page);
  SetEvent(eventStart);
}

LoadingPage::LoadingPage() : PegWindow(PageRect(), FF_NONE) {}

int LoadingPage::Message(const PegMessage &message) {
  switch (message.type) {
  case PM_SHOW:
    PegWindow::Message(message);
    SetTimer(kStartTimer, 3 * _peg_OneSecond(), 0);
    return 0;
  case PM_TIMER:
    if (Presentation()->GetCaptureCount() != 0)
      SetTimer(kStartTimer, 3 * _peg_OneSecond(), 0);
    else if (HmiPresent())
      ReleaseBootSequence(this, "0");
    else
      OpenMainPage(this);
    return 0;
  case PM_KEY:
    OpenMainPage(this);
    return 0;
  default:
    return PegWindow::Message(message);
  }
}

void LoadingPage::Draw() {
  BeginDraw();
  StandardBorder(WHITE);
  if (pLogoBitmap)
    Screen()->Bitmap(this, PegPoint(mClient.left + 20, mClient.top + 20), pLogoBitmap);
  PegColor text(BLACK, WHITE, CF_NONE);
  Screen()->DrawText(this, PegPoint(mClient.left + 20, mClient.bottom - 60), LookupString(0), text,
                     SysPageFont());
  EndDraw();
}

SystemPage::SystemPage() : PegWindow(PageRect(), FF_NONE) {
  EnterCriticalSection(&csSysPage);
  pSystemPage = this;
  LeaveCriticalSection(&csSysPage);
}

SystemPage::~SystemPage() {
  EnterCriticalSection(&csSysPage);
  if (pSystemPage == this)
    pSystemPage = nullptr;
  LeaveCriticalSection(&csSysPage);
}

int SystemPage::Message(const PegMessage &message) {
  if (message.type == PM_KEY &&
      (static_cast<WORD>(message.data) == kKeyF1 || static_cast<WORD>(message.data) == kKeyF2)) {
    if (HmiPresent()) {
      EnterCriticalSection(&csSysPage);
      pSystemPage = nullptr;
      LeaveCriticalSection(&csSysPage);
      ReleaseBootSequence(this, static_cast<WORD>(message.data) == kKeyF1 ? "0" : "1");
    }
    return 0;
  }
  return PegWindow::Message(message);
}

void SystemPage::Draw() {
  BeginDraw();
  StandardBorder(LIGHTGRAY);
  PegColor text(BLACK, LIGHTGRAY, CF_NONE);
  Screen()->DrawText(this, PegPoint(mClient.left + 20, mClient.top + 10), LookupString(1), text,
                     SysPageFont());
  if (pLogoBitmap)
    Screen()->Bitmap(this, PegPoint(mClient.left + 20, mClient.top + 40), pLogoBitmap);
  EndDraw();
}

CalibPage::CalibPage() : PegWindow(PageRect(), FF_NONE) {}
