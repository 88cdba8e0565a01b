#include "setup/launcher/page_utilities.h"

#include <string>

#include "host/gui/peg.h"
#include "setup/drivers/mouse_driver.h"
#include "setup/launcher/boot.h"
#include "setup/pages/sys_page_font.h"

namespace {

// The error box until the kit's message window is in the tree: a title, the
// text and an OK that ends the modal run.
class ErrorWindow : public PegWindow {
public:
  explicit ErrorWindow(const char *text) : PegWindow(FF_RAISED), text_(text ? text : "") {
    int widest = 0, lines = 0;
    Screen()->MeasureLines(text_.c_str(), SysPageFont(), &widest, &lines);
    const int lineHeight = SysPageFont()->height;
    Resize(PegRect(0, 0, std::max(widest, 120) + 40, (lines + 4) * lineHeight + 20));
  }

  int Message(const PegMessage &message) override {
    if ((message.type == PM_KEY && (message.data == 0x0D || message.data == 0x1B)) ||
        message.type == PM_LBUTTONUP) {
      EndModal(1);
      return 0;
    }
    return PegWindow::Message(message);
  }

  void Draw() override {
    BeginDraw();
    StandardBorder(LIGHTGRAY);
    const int lineHeight = SysPageFont()->height;
    PegColor title(WHITE, BLUE, CF_FILL);
    Screen()->DrawText(this, PegPoint(mClient.left + 8, mClient.top + 4), "Error", title,
                       SysPageFont());
    PegColor text(BLACK, LIGHTGRAY, CF_NONE);
    int y = mClient.top + 8 + lineHeight;
    std::size_t start = 0;
    while (start <= text_.size()) {
      std::size_t end = text_.find('\n', start);
      std::string line = text_.substr(start, end == std::string::npos ? end : end - start);
      Screen()->DrawText(this, PegPoint(mClient.left + 20, y), line.c_str(), text, SysPageFont());
      y += lineHeight;
      if (end == std::string::npos)
        break;
      start = end + 1;
    }
    Screen()->DrawText(this, PegPoint(mClient.left + 20, y + lineHeight / 2), "OK", text,
                       SysPageFont());
    EndDraw();
  }

private:
  std::string text_;
};

// The pointer's top left at (x, y), moved in where the image would cross the
// right or bottom edge.
PegPoint OnScreen(int x, int y) {
  PegScreen *screen = PegThing::Screen();
  if (x + screen->PointerWidth() >= screen->GetXRes())
    x = screen->GetXRes() - screen->PointerWidth();
  if (y + screen->PointerHeight() >= screen->GetYRes())
    y = screen->GetYRes() - screen->PointerHeight();
  return PegPoint(x, y);
}

} // namespace

void Wait(bool on) {
  PegScreen *screen = PegThing::Screen();
  if (on) {
    screen->SetPointerType(PPT_BUSY);
    if (!MouseEnabled()) {
      screen->SetPointer(OnScreen(GetTouchXPos(), GetTouchYPos()));
      screen->ShowPointer(true);
    }
    return;
  }
  if (!MouseEnabled()) {
    screen->SetPointer(PegPoint(GetTouchXPos(), GetTouchYPos()));
    screen->ShowPointer(false);
  }
  screen->SetPointerType(PPT_NORMAL);
}

void DisplayError(const char *text) {
  Wait(false);
  auto *box = new ErrorWindow(text);
  PegThing::Presentation()->Center(box);
  PegThing::Presentation()->Add(box);
  box->Execute();
}
