/*
 * Builds a message dialog in one pass of its constructor: it measures the text, icon, title and
 * button row, sizes the window around the largest of them, then adds the children at positions
 * taken from the final client area. Sizing has to come first, as the children are placed by
 * mClient.
 */
#include "host/gui/peg_message_window.h"

#include <algorithm>
#include <string>
#include <vector>

#include "host/gui/control_text.h"
#include "host/gui/peg_icon.h"
#include "host/gui/peg_prompt.h"
#include "host/gui/peg_screen.h"
#include "host/gui/peg_text_button.h"

namespace {

struct ButtonKind {
  WORD style;
  const char *text;
  WORD id;
};
// The table's order is the buttons' order from left to right and also decides the default: with
// MW_NO and MW_CANCEL set, No comes first and is the default.
constexpr ButtonKind kButtons[] = {
    {MW_OK, "OK", IDB_OK},          {MW_YES, "Yes", IDB_YES},
    {MW_NO, "No", IDB_NO},          {MW_ABORT, "Abort", IDB_ABORT},
    {MW_RETRY, "Retry", IDB_RETRY}, {MW_CANCEL, "Cancel", IDB_CANCEL},
};
constexpr int kGap = 8;
constexpr int kButtonWidth = 64;

// Blank lines inside the text are kept, but a final newline adds none: "a\n\nb\n" gives "a", ""
// and "b". Null gives no lines.
std::vector<std::string> SplitLines(const char *text) {
  std::vector<std::string> lines;
  std::string line;
  for (const char *p = text ? text : ""; *p; ++p) {
    if (*p == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += *p;
    }
  }
  if (!line.empty())
    lines.push_back(line);
  return lines;
}

} // namespace

// Only the frame bits of style reach the dialog; the button bits are read here.
PegMessageWindow::PegMessageWindow(const char *title, const char *message, PegThing *owner,
                                   WORD style, PegBitmap *icon, const PegFont *font)
    : PegDialog(title, owner, static_cast<WORD>(style & FF_MASK)) {
  PegScreen *screen = Screen();
  std::vector<std::string> lines = SplitLines(message);
  int lineHeight = screen->TextHeight("", font);
  int textWidth = 0;
  for (const std::string &line : lines)
    textWidth = std::max(textWidth, host::gui::TextBoxWidth(line.c_str(), font));
  int iconWidth = icon ? icon->width + kGap : 0;
  int iconHeight = icon ? icon->height : 0;
  int buttons = 0;
  for (const ButtonKind &kind : kButtons)
    if (style & kind.style)
      ++buttons;
  int buttonHeight = host::gui::TextBoxHeight(font) + 6;
  // Two buttons need 2 * 64 + 8 = 136 pixels; max keeps the gap count from going negative when
  // there are no buttons.
  int rowWidth = buttons * kButtonWidth + std::max(0, buttons - 1) * kGap;
  int titleWidth = title ? screen->TextWidth(title) + 2 * host::gui::kTextMargin : 0;
  int bodyHeight = std::max(iconHeight, static_cast<int>(lines.size()) * lineHeight);
  int innerWidth = std::max({iconWidth + textWidth, rowWidth, titleWidth, 120}) + 2 * kGap;
  int innerHeight = kGap + bodyHeight + kGap + (buttons ? buttonHeight + kGap : 0);

  // The frame and the title bar come around the client area.
  Resize(PegRect(0, 0, innerWidth - 1, innerHeight - 1));
  // The first Resize used the content size as the outer size, so what the client area lost is the
  // room the frame and title take. The second adds it back, leaving the client exactly innerWidth
  // by innerHeight.
  int extraW = mReal.Width() - mClient.Width(), extraH = mReal.Height() - mClient.Height();
  Resize(PegRect(0, 0, innerWidth + extraW - 1, innerHeight + extraH - 1));

  int x = mClient.left + kGap, y = mClient.top + kGap;
  if (icon)
    Add(new PegIcon(x, y, icon), false);
  for (std::size_t i = 0; i < lines.size(); ++i)
    Add(new PegPrompt(PegRect(x + iconWidth, y + static_cast<int>(i) * lineHeight,
                              mClient.right - kGap, y + (static_cast<int>(i) + 1) * lineHeight - 1),
                      lines[i].c_str(), 0, TT_COPY | TJ_LEFT | AF_TRANSPARENT | FF_NONE, font),
        false);
  int bx = mClient.left + (mClient.Width() - rowWidth) / 2;
  // Rectangles include their last pixel, so the + 1 leaves exactly kGap free rows below the
  // buttons.
  int by = mClient.bottom - kGap - buttonHeight + 1;
  bool first = true;
  for (const ButtonKind &kind : kButtons) {
    if (!(style & kind.style))
      continue;
    auto *button = new PegTextButton(PegRect(bx, by, bx + kButtonWidth - 1, by + buttonHeight - 1),
                                     kind.text, kind.id, AF_ENABLED, font);
    if (first)
      button->AddStatus(PSF_DEFAULT);
    first = false;
    Add(button, false);
    bx += kButtonWidth + kGap;
  }
}
