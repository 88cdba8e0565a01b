#include "setup/pages/sys_page_font.h"

#include "host/gui/peg.h"

namespace {
PegFont *gFont = &SysFont;
} // namespace

void InitSysPageFont() {
  int height = 0;
  switch (PegThing::Screen()->GetXRes()) {
  case 640:
    height = 14;
    break;
  case 800:
    height = 16;
    break;
  case 1024:
    height = 18;
    break;
  default:
    return;
  }
  PegFont *font = PegThing::Screen()->MakeFont(height, false, false);
  if (!font)
    return;
  // A font of an earlier cycle that was not handed back is not drawn any more.
  CloseSysPageFont();
  gFont = font;
}

PegFont *SysPageFont() {
  return gFont;
}

void CloseSysPageFont() {
  if (gFont != &SysFont)
    PegThing::Screen()->DeleteFont(gFont);
  gFont = &SysFont;
}
