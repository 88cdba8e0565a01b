/*
 * Builds a one-line text object whose rectangle is either given outright or computed from the text
 * and font before the base class is constructed. All constructors end in the one taking a
 * rectangle, which calls Setup to make the object touchable or inert depending on AF_ENABLED. When
 * touchable, a press takes the pointer capture and held_ remembers it until a release or PM_HIDE
 * gives it back.
 */
#include "host/gui/peg_prompt.h"

#include "host/gui/control_text.h"
#include "host/gui/peg_screen.h"

namespace {

PegRect SizedRect(int left, int top, int width, const char *text, WORD style, const PegFont *font) {
  int frame = PegScreen::FrameWidth(style);
  // A width of zero or less means fit to the text: 40 pixels of text in a 2-pixel frame give 44,
  // so left 10 puts right at 53, both edges included.
  if (width <= 0)
    width = host::gui::TextBoxWidth(text, font) + 2 * frame;
  int height = host::gui::TextBoxHeight(font) + 2 * frame;
  return PegRect(left, top, left + width - 1, top + height - 1);
}

} // namespace

PegPrompt::PegPrompt(const PegRect &rect, const char *text, WORD id, WORD style,
                     const PegFont *font)
    : PegThing(rect, id, style), PegTextThing(text, (style & TT_COPY) != 0, font) {
  Setup();
}

PegPrompt::PegPrompt(int left, int top, const char *text, WORD id, WORD style, const PegFont *font)
    : PegPrompt(SizedRect(left, top, 0, text, style, font ? font : &SysFont), text, id, style,
                font) {}

PegPrompt::PegPrompt(int left, int top, int width, const char *text, WORD id, WORD style,
                     const PegFont *font)
    : PegPrompt(SizedRect(left, top, width, text, style, font ? font : &SysFont), text, id, style,
                font) {}

void PegPrompt::Setup() {
  if (Style() & AF_ENABLED)
    SetSignals(1u << PSF_CLICKED);
  else
    RemoveStatus(PSF_ACCEPTS_FOCUS);
}

int PegPrompt::Message(const PegMessage &message) {
  if (!(Style() & AF_ENABLED))
    return PegThing::Message(message);
  switch (message.type) {
  case PM_LBUTTONDOWN:
    held_ = true;
    CapturePointer();
    return 0;
  case PM_LBUTTONUP:
    // A release whose press began elsewhere sends nothing.
    if (!held_)
      return 0;
    held_ = false;
    // The capture is dropped before the signal goes out, so the signal's handler does not run with
    // this press still holding it.
    ReleasePointer();
    // The capture also brings in releases outside the prompt; dragging off before letting go
    // cancels the click.
    if (mReal.Contains(message.point))
      CheckSendSignal(PSF_CLICKED);
    return 0;
  case PM_HIDE:
    if (held_) {
      held_ = false;
      ReleasePointer();
    }
    return PegThing::Message(message);
  default:
    return PegThing::Message(message);
  }
}

void PegPrompt::Draw() {
  if (!IsVisible())
    return;
  BeginDraw();
  StandardBorder(GetColor(PCI_NORMAL));
  host::gui::DrawTextIn(this, mClient, DataGet(), GetColor(PCI_NTEXT), GetFont(), Style(), TJ_LEFT);
  DrawChildren();
  EndDraw();
}
