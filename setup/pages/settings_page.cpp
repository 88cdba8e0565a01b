/*
 * Builds the full-screen settings window and routes its input. The constructor places the buttons
 * and the notebook, then fills the static settings table with one page per tab; Apply and the key
 * handling find the current page through that table. A second window would overwrite the table,
 * and the notebook's destructor clears it. Clicks arrive in Message as signals, while keys go
 * through KeyMessage, which tries the window's own buttons before those of the current page.
 */
#include "setup/pages/settings_page.h"

#include <cstdio>
#include <string>

#include "setup/launcher/access_settings.h"
#include "setup/launcher/boot.h"
#include "setup/pages/activate_object.h"
#include "setup/pages/images.h"
#include "setup/pages/log_page.h"
#include "setup/pages/page_heading.h"
#include "setup/pages/page_internet.h"
#include "setup/pages/page_misc.h"
#include "setup/pages/page_sms.h"
#include "setup/pages/page_soft_plc.h"
#include "setup/pages/page_tcp.h"
#include "setup/pages/placement.h"
#include "setup/pages/shell_page.h"
#include "setup/pages/sys_page_button.h"
#include "setup/pages/sys_page_font.h"
#include "setup/pages/system_page.h"
#include "setup/pages/wb_string.h"

namespace {

enum : WORD {
  kBack = 1,
  kApply = 2,
  kNoteBook = 3,
  kShell = 12,
  kLog = 13,
};

// Row numbers into btnList; they must follow the order of that table.
constexpr int kRowBack = 0, kRowApply = 1, kRowShell = 2, kRowLog = 3;
constexpr WORD kKeyLeft = 0x260, kKeyRight = 0x261;

// A window opened above the settings page, which stays.
void OpenAbove(PegWindow *window) {
  PegThing::Presentation()->Center(window);
  PegThing::Presentation()->Add(window);
}

} // namespace

BtnInfo SettingsPage::btnList[4] = {
    {kBack, LookupString(14), "F1", 0x028A, 0, nullptr},
    {kApply, LookupString(15), "Enter", 0x000D, 0, nullptr},
    {kShell, "Shell", "PgUp", 0x025C, 0, nullptr},
    {kLog, "Log", "PgDn", 0x025D, 0, nullptr},
};
const int SettingsPage::btnCount = 4;

// The order here is the tab order, and so decides which digit key opens which page.
SysSheet SettingsPage::settings[5] = {
    {16, nullptr, PageTCP::CreateObject},      {17, nullptr, PageSMS::CreateObject},
    {35, nullptr, PageInternet::CreateObject}, {45, nullptr, PageSoftPLC::CreateObject},
    {36, nullptr, PageMisc::CreateObject},
};

// The key last taken on its press, 0 for none, and the Shift state it went down with. Being
// static, both outlast a page instance.
int SettingsPage::heldKey_ = 0;
bool SettingsPage::heldShift_ = false;

// The pages go with the notebook; the table must not keep them.
SysPageNoteBook::~SysPageNoteBook() {
  for (SysSheet &sheet : SettingsPage::settings)
    sheet.page = nullptr;
}

SettingsPage::SettingsPage() : PegWindow(Screen()->Rect(), FF_THIN) {
  InitClient();
  SetColor(PCI_NORMAL, LIGHTGRAY);
  RemoveStatus(0x18);
  PegFont *font = SysPageFont();

  const PageHeading heading = AddPageHeading(this, LookupString(13), 0x88, font);

  auto *back = new SysPageButton(btnList[kRowBack], font, kLabelAbove, 0, 0);
  Colour(back, GREEN);
  Align(back, 0x21, mClient, 2, -2);
  Add(back, false);
  auto *apply = new SysPageButton(btnList[kRowApply], font, kLabelAbove, 0, 0);
  Colour(apply, GREEN);
  Align(apply, 0x22, mClient, -2, -2);
  Add(apply, false);
  shell_ = new SysPageButton(btnList[kRowShell], font, kLabelAbove, 0, 0);
  Colour(shell_, YELLOW);
  // Align sets only the top here and Attach only the left, so the pair puts Shell level with Apply
  // and 5 pixels to its left. Log is chained to Shell in the same way.
  Align(shell_, 0x10, apply->mReal, 0, 0);
  Attach(shell_, 0x01, apply->mReal, 5, 0);
  log_ = new SysPageButton(btnList[kRowLog], font, kLabelAbove, 0, 0);
  Colour(log_, YELLOW);
  Align(log_, 0x10, shell_->mReal, 0, 0);
  Attach(log_, 0x01, shell_->mReal, 0, 0);
  // extraHidden_ starts true, so both buttons are built and placed but stay out of the window
  // until CheckPwd lets them in.
  ShowExtraButtons(!extraHidden_);

  const PegRect bookRect(mClient.left + 5, heading.title->mReal.bottom + 5, mClient.right - 5,
                         apply->mReal.top - 5);
  notebook_ = new SysPageNoteBook(bookRect, 0x504, 5);
  notebook_->SetFont(font);
  notebook_->SetId(kNoteBook);
  notebook_->SetSignals(0x100, true);
  for (int tab = 0; tab < 5; ++tab) {
    char text[40];
    std::snprintf(text, sizeof text, "%s (%d)",
                  LookupString(static_cast<WORD>(settings[tab].titleId)), tab + 1);
    notebook_->SetTabString(tab, text);
  }
  notebook_->ResetTabPositions();
  notebook_->RemoveStatus(0x442);
  Add(notebook_, false);

  for (int tab = 0; tab < 5; ++tab) {
    // A fresh rectangle for each tab, since create takes it by non-const reference and may change
    // it.
    PegRect rect = notebook_->mClient.Inset(4);
    settings[tab].page = settings[tab].create(rect);
    if (settings[tab].page)
      notebook_->SetPageClient(tab, settings[tab].page->GetThing());
  }
}

// Shell and Log are the page's while they are out of the window.
SettingsPage::~SettingsPage() {
  for (PegThing *button : {shell_, log_})
    if (button && button->Parent() == nullptr)
      delete button;
}

void SettingsPage::ShowExtraButtons(bool show) {
  extraHidden_ = !show;
  for (PegThing *button : {log_, shell_}) {
    // The parent tests make repeated calls harmless: a button is added only while it has no parent
    // and removed only while it is in this window.
    if (show && button->Parent() == nullptr)
      Add(button);
    else if (!show && button->Parent() == this)
      Remove(button);
  }
}

void SettingsPage::CheckPwd(const char *text) {
  const std::string password = ReadAccessSetting("SystemManager", "Password");
  // The empty test keeps an empty entry from matching an unset password. A failed attempt also
  // hides buttons that an earlier one had shown.
  ShowExtraButtons(text && !password.empty() && password == text);
}

int SettingsPage::Message(const PegMessage &message) {
  if (message.type == SignalMessage(kNoteBook, PSF_PAGE_SELECT))
    return 0;
  // Each control id owns 16 signal numbers: the quotient is the id, the remainder the kind of
  // signal. A click on Shell, id 12, is FIRST_SIGNAL + 192 + PSF_CLICKED.
  if (message.type > FIRST_SIGNAL && (message.type - FIRST_SIGNAL) % 16 == PSF_CLICKED) {
    switch ((message.type - FIRST_SIGNAL) / 16) {
    case kBack: {
      auto *main = new SystemPage();
      Presentation()->Center(main);
      Presentation()->Remove(this, false);
      Presentation()->Add(main);
      Destroy(this);
      return 0;
    }
    case kApply:
      if (INotePage *page = settings[notebook_->GetCurrentTab()].page)
        page->Apply();
      return 0;
    case kShell:
      OpenAbove(new ShellPage());
      return 0;
    case kLog:
      OpenAbove(new LogPage());
      return 0;
    default:
      break;
    }
  }
  if (message.type == PM_KEY || message.type == PM_KEY_RELEASE) {
    KeyMessage(message);
    return 0;
  }
  return PegWindow::Message(message);
}

void SettingsPage::KeyMessage(const PegMessage &message) {
  const bool down = message.type == PM_KEY;
  const int key = static_cast<WORD>(message.data);
  const int tab = notebook_->GetCurrentTab();
  if (down && key == kKeyLeft) {
    if (tab > 0)
      notebook_->SelectTab(tab - 1);
    return;
  }
  if (down && key == kKeyRight) {
    if (tab < notebook_->GetNumTabs() - 1)
      notebook_->SelectTab(tab + 1);
    return;
  }
  if (key >= '1' && key <= '5') {
    // Key '3' selects index 2. The release comes through here too and picks the same tab again.
    notebook_->SelectTab(key - '1');
    heldKey_ = 0;
    return;
  }
  // Repeats of a key kept down stop here, so the buttons see one press until it is released.
  if (down && key == heldKey_)
    return;
  // Shift is sampled at the first press and reused for the release, so both look for the same
  // button even when Shift is let go first.
  if (down && heldKey_ == 0)
    heldShift_ = (message.words[1] & KS_SHIFT) != 0;
  bool taken = ::ActivateObject(btnList, btnCount, static_cast<WORD>(key), heldShift_, down);
  if (!taken)
    if (INotePage *page = settings[tab].page)
      taken = page->ActivateObject(static_cast<WORD>(key), heldShift_, down);
  if (taken)
    heldKey_ = down ? key : 0;
}
