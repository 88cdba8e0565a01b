/*
 * Lays out the log viewer and fills it once, in the constructor. The heading and buttons are
 * placed first because the text box takes the space left between them. The log text then goes in,
 * and only after that can the page tell whether scrolling is needed. From then on Message turns
 * button signals and keys into scrolling or closing.
 */
#include "setup/pages/log_page.h"

#include <string>

#include "host/kernel/dos_crt.h"
#include "setup/launcher/boot.h"
#include "setup/launcher/event_log.h"
#include "setup/pages/activate_object.h"
#include "setup/pages/images.h"
#include "setup/pages/page_heading.h"
#include "setup/pages/placement.h"
#include "setup/pages/sys_page_button.h"
#include "setup/pages/sys_page_font.h"
#include "setup/pages/wb_string.h"

namespace {

enum : WORD { kBack = 1, kScrollUp = 2, kScrollDown = 3 };
constexpr int kRowBack = 0, kRowScrollUp = 1, kRowScrollDown = 2;
constexpr WORD kLogChars = 10000;

} // namespace

BtnInfo LogPage::btnList[3] = {
    {kBack, LookupString(14), "F1", 0x028A, 0, nullptr},
    {kScrollUp, nullptr, "F5", 0x028E, 0, nullptr},
    {kScrollDown, nullptr, "F6", 0x028F, 0, nullptr},
};
const int LogPage::btnCount = 3;

// The box travels as a 32-bit number, so its address has to fit in 32 bits.
void AppendLogLine(const char *line, std::uint32_t context) {
  reinterpret_cast<PegTextBox *>(static_cast<std::uintptr_t>(context))->Append(line, true);
}

LogPage::LogPage() : PegWindow(Screen()->Rect(), FF_THIN) {
  InitClient();
  SetColor(PCI_NORMAL, LIGHTGRAY);
  RemoveStatus(0x18);
  PegFont *font = SysPageFont();
  const int fh = font->height;

  const PageHeading heading = AddPageHeading(this, LookupString(29), 0x88, font);

  auto *back = new SysPageButton(btnList[kRowBack], font, kLabelAbove, 0, 0);
  Colour(back, GREEN);
  Align(back, 0x21, mClient, 2, -2);
  Add(back, false);

  // Each scroll button is a sixth of the client width and three text lines high: 640 pixels and a
  // 16-pixel font give 106 by 48.
  const int scrollW = mClient.Width() / 6, scrollH = 3 * fh;
  // The lower button comes first, since the upper one is positioned from its final rectangle.
  auto *down = new SysScrollButton(btnList[kRowScrollDown], font, false, scrollW, scrollH);
  Colour(down, LIGHTGRAY);
  Align(down, 0x22, mClient, -2, -2);
  Add(down, false);
  auto *up = new SysScrollButton(btnList[kRowScrollUp], font, true, scrollW, scrollH);
  Colour(up, LIGHTGRAY);
  Align(up, 0x10, down->mReal, 0, 0);
  Attach(up, 0x01, down->mReal, 0, 0);
  Add(up, false);

  text_ = new PegTextBox(PegRect(mClient.left + 5, heading.logo->mReal.bottom + 5,
                                 mClient.right - 5, back->mReal.top - 5),
                         0, 0x2442, nullptr, kLogChars);
  text_->SetColor(PCI_NORMAL, WHITE);
  text_->SetScrollMode(WSM_AUTOSCROLL);
  text_->SetFont(font);
  Add(text_, false);

  // A long log would be formatted and laid out line by line only to be
  // pushed out of the box again: the box gets at once what it would keep.
  const std::size_t keep = static_cast<std::size_t>(text_->GetMaxChars());
  const std::string kept = _access(".\\HMI.LOG", 0) == 0 ? LogFileTail(keep) : LogMemTail(keep);
  AppendLogLine(kept.c_str(), static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(text_)));
  // Appending can leave the view at the end of the text; the page should open at the first kept
  // line.
  text_->SetTopLine(0);

  RemoveScrollButtonsIfAllShows(this, text_, btnList[kRowScrollUp], btnList[kRowScrollDown]);
}

int LogPage::Message(const PegMessage &message) {
  if (message.type == SignalMessage(kBack, PSF_CLICKED)) {
    Destroy(this);
    return 0;
  }
  if (message.type == SignalMessage(kScrollUp, PSF_CLICKED)) {
    text_->LineUp();
    return 0;
  }
  if (message.type == SignalMessage(kScrollDown, PSF_CLICKED)) {
    text_->LineDown();
    return 0;
  }
  if (message.type == PM_KEY || message.type == PM_KEY_RELEASE) {
    const bool down = message.type == PM_KEY;
    const int key = static_cast<WORD>(message.data);
    if (down && key == heldKey_)
      return 0;
    // Shift is sampled on the first press and reused while that key is held, so letting go of
    // Shift first still offers the release with the same state as the press.
    if (down && heldKey_ == 0)
      heldShift_ = (message.words[1] & KS_SHIFT) != 0;
    // A key that no control takes leaves heldKey_ alone, and unlike other messages keys do not go
    // on to the base window.
    if (::ActivateObject(btnList, btnCount, static_cast<WORD>(key), heldShift_, down))
      heldKey_ = down ? key : 0;
    return 0;
  }
  return PegWindow::Message(message);
}
