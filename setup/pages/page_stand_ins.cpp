/*
 * Covers the screen with a thin-framed window that draws a centred-free title near its top left
 * corner and closes itself on a key or a released left button.
 */
#include "setup/pages/page_stand_ins.h"

#include "setup/pages/sys_page_font.h"
#include "setup/pages/wb_string.h"

// Keeps only the pointer, so the title text must outlive the window.
TitledStandIn::TitledStandIn(const char *title)
    : PegWindow(Screen()->Rect(), FF_THIN), title_(title) {}

LogPage::LogPage() : TitledStandIn(LookupString(29)) {}

int TitledStandIn::Message(const PegMessage &message) {
  if (message.type == PM_KEY || message.type == PM_LBUTTONUP) {
    // Destroy ends this window, so no member may be used after it.
    Destroy(this);
    return 0;
  }
  return PegWindow::Message(message);
}

void TitledStandIn::Draw() {
  BeginDraw();
  StandardBorder(LIGHTGRAY);
  PegColor text(BLACK, LIGHTGRAY, CF_NONE);
  Screen()->DrawText(this, PegPoint(mClient.left + 20, mClient.top + 10), title_, text,
                     SysPageFont());
  EndDraw();
}
