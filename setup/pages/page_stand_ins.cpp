#include "setup/pages/page_stand_ins.h"

#include "setup/pages/sys_page_font.h"
#include "setup/pages/system_page.h"
#include "setup/pages/wb_string.h"

SettingsPage::SettingsPage() : PegWindow(Screen()->Rect(), FF_NONE) {}

int SettingsPage::Message(const PegMessage &message) {
  if (message.type == PM_KEY) {
    auto *main = new SystemPage();
    Presentation()->Center(main);
    Presentation()->Remove(this, false);
    Presentation()->Add(main);
    Destroy(this);
    return 0;
  }
  return PegWindow::Message(message);
}

void SettingsPage::Draw() {
  BeginDraw();
  StandardBorder(LIGHTGRAY);
  PegColor text(BLACK, LIGHTGRAY, CF_NONE);
  Screen()->DrawText(this, PegPoint(mClient.left + 20, mClient.top + 10), LookupString(4), text,
                     SysPageFont());
  EndDraw();
}
