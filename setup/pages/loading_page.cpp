/*
 * Shows the start screen and decides what replaces it. Showing the page starts a countdown; its
 * end, a click on the button or a released touch then leaves the page. OpenMainPage swaps in the
 * main page and deletes this one, while the hand-over to the runtime deletes the page and sets an
 * event instead. Keys reach the button through the control table, with heldKey_ filtering out
 * repeats.
 */
#include "setup/pages/loading_page.h"

#include "host/kernel/console.h"
#include "host/kernel/dos_crt.h"
#include "host/kernel/file_system.h"
#include "setup/launcher/boot.h"
#include "setup/launcher/ini_writer.h"
#include "setup/pages/activate_object.h"
#include "setup/pages/calib_page.h"
#include "setup/pages/placement.h"
#include "setup/pages/sys_page_button.h"
#include "setup/pages/sys_page_font.h"
#include "setup/pages/system_page.h"
#include "setup/pages/wb_string.h"

namespace {

constexpr WORD kStartTimer = 1;
constexpr WORD kSystemManager = 1;

void StartTimer(PegThing *page) {
  // A reset value of 0 makes the timer fire once, so waiting longer means starting it again.
  page->SetTimer(kStartTimer, 3 * _peg_OneSecond(), 0);
}

} // namespace

BtnInfo LoadingPage::btnList[1] = {{kSystemManager, LookupString(44), "F1", 0x028A, 0, nullptr}};
const int LoadingPage::btnCount = 1;

LoadingPage::LoadingPage() : PegWindow(Screen()->Rect(), FF_THIN) {
  InitClient();
  SetColor(PCI_NORMAL, LIGHTGRAY);
  RemoveStatus(0x18);
  PegFont *font = SysPageFont();
  auto *button = new SysPageButton(btnList[0], font, kLabelAbove, 0, 0);
  button->SetColor(PCI_NORMAL, 223);
  Align(button, 0x22, mClient, -1, -1);
  Add(button, false);
  auto *loading = new PegPrompt(0, 0, LookupString(0), 0, 0x4081, font);
  Align(loading, 0x33, mClient, 0, 0);
  Add(loading, false);
  Add(new PegIcon(PegRect(23, 23, 133, 106), pLogoBitmap, 0, FF_NONE), false);
}

LoadingPage::~LoadingPage() {
  KillTimer(kStartTimer);
  if (releaseFont_)
    CloseSysPageFont();
}

// Stops the countdown before the swap. Deleting this page comes last, since its members are gone
// afterwards.
void LoadingPage::OpenMainPage(PegThing *calibration) {
  EtsSelectConsole(1);
  EtsSelectFileSystem(0);
  KillTimer(kStartTimer);
  auto *main = new SystemPage();
  Presentation()->Center(main);
  Presentation()->Remove(this, false);
  Presentation()->Add(main);
  if (calibration)
    Destroy(calibration);
  Destroy(this);
}

int LoadingPage::Message(const PegMessage &message) {
  switch (message.type) {
  case PM_SHOW:
    PegWindow::Message(message);
    StartTimer(this);
    return 0;
  case PM_LBUTTONDOWN:
    return 0;
  case PM_LBUTTONUP:
    if (TouchEnabled()) {
      Screen()->HidePointer();
      // The countdown must not run out while the calibration is on the screen.
      KillTimer(kStartTimer);
      auto *calibration = new CalibPage();
      Presentation()->Center(calibration);
      Presentation()->Add(calibration);
      calibration->DoCalib();
      OpenMainPage(calibration);
    }
    return 0;
  case SignalMessage(kSystemManager, PSF_CLICKED):
    OpenMainPage(nullptr);
    return 0;
  case PM_TIMER:
    // While something holds the pointer capture, the wait is extended by another full three
    // seconds: with a button held at second 3 and released at second 4, the page goes at second 6.
    if (Presentation()->GetCaptureCount() != 0) {
      StartTimer(this);
    } else if (_access(".\\HMI.EXE", 0) == 0) {
      write_private_profile_string("OPTION", "local", "0", ".\\HMI.INI");
      // The font goes back only once this page is deleted.
      releaseFont_ = true;
      Destroy(this);
      SetEvent(eventStart);
    } else {
      OpenMainPage(nullptr);
    }
    return 0;
  case PM_KEY:
  case PM_KEY_RELEASE: {
    const bool down = message.type == PM_KEY;
    const int key = static_cast<WORD>(message.data);
    if (down && key == heldKey_)
      return 0;
    const bool shift = (message.words[1] & KS_SHIFT) != 0;
    int result = 0;
    if (!ActivateObject(btnList, btnCount, static_cast<WORD>(key), shift, down))
      result = PegWindow::Message(message);
    // Recorded even when no control took the key, so its repeats are dropped as well; a release
    // clears it, whichever key it is for.
    heldKey_ = down ? key : 0;
    return result;
  }
  default:
    return PegWindow::Message(message);
  }
}
