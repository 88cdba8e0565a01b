/*
 * Shows one page at a time by attaching the current tab's page as a child and detaching the one
 * before it. ResetTabPositions stores a rectangle for each tab, and both the hit test in Message
 * and the painting in Draw use it, so the two agree. Changing a tab's text leaves the rectangles
 * as they were until ResetTabPositions is called.
 */
#include "host/gui/peg_notebook.h"

#include <algorithm>

#include "host/gui/control_text.h"
#include "host/gui/peg_screen.h"

// At least one tab is made whatever the caller passes, so tabs_[current_] is valid from the start.
PegNotebook::PegNotebook(const PegRect &rect, WORD style, int tabs)
    : PegThing(rect, 0, style), tabs_(static_cast<std::size_t>(std::max(tabs, 1))),
      font_(&SysFont) {
  ResetTabPositions();
}

PegNotebook::~PegNotebook() {
  // The current page is a child and goes with the children; the others are
  // only held here.
  for (Tab &tab : tabs_)
    if (tab.page && tab.page->Parent() != this)
      delete tab.page;
}

int PegNotebook::TabHeight() const {
  return Screen()->TextHeight("", font_) + 6;
}

void PegNotebook::InitClient() {
  int frame = PegScreen::FrameWidth(Style());
  // The tab row is cut off above the frame: with a tab height of 22 and a frame of 2, the client
  // starts 24 pixels below the top.
  mClient = PegRect(mReal.left + frame, mReal.top + TabHeight() + frame, mReal.right - frame,
                    mReal.bottom - frame);
}

void PegNotebook::Resize(const PegRect &rect) {
  // The shift must be worked out before the base class changes mReal.
  int dx = rect.left - mReal.left, dy = rect.top - mReal.top;
  PegThing::Resize(rect);
  // Pages not shown move along as the shown one does.
  for (Tab &tab : tabs_)
    if (tab.page && tab.page->Parent() != this && (dx || dy)) {
      // Detached pages are only shifted; a change of the notebook's size does not alter theirs.
      PegRect moved = tab.page->mReal;
      moved.Shift(dx, dy);
      tab.page->Resize(moved);
    }
  ResetTabPositions();
}

void PegNotebook::SetFont(const PegFont *font) {
  font_ = font ? font : &SysFont;
  ResetTabPositions();
}

void PegNotebook::ResetTabPositions() {
  // The tab height follows the font, so the client area is recomputed along with the tabs.
  InitClient();
  int x = mReal.left + 2;
  for (Tab &tab : tabs_) {
    int width = host::gui::TextBoxWidth(tab.text.c_str(), font_) + 8;
    // Tabs touch without overlapping: the first, 40 wide in a notebook at x 0, covers 2 to 41 and
    // the next starts at 42.
    tab.rect = PegRect(x, mReal.top, x + width - 1, mReal.top + TabHeight() - 1);
    x += width;
  }
}

PegRect PegNotebook::TabRect(int index) const {
  return index >= 0 && index < GetNumTabs() ? tabs_[index].rect : PegRect();
}

void PegNotebook::SetTabString(int index, const char *text) {
  if (index >= 0 && index < GetNumTabs())
    tabs_[index].text = text ? text : "";
}

const char *PegNotebook::GetTabString(int index) const {
  return index >= 0 && index < GetNumTabs() ? tabs_[index].text.c_str() : nullptr;
}

PegThing *PegNotebook::PageClient(int index) const {
  return index >= 0 && index < GetNumTabs() ? tabs_[index].page : nullptr;
}

void PegNotebook::SetPageClient(int index, PegThing *page) {
  // Giving a tab the page it already has must do nothing, or that page would be deleted below
  // while still in use.
  if (index < 0 || index >= GetNumTabs() || tabs_[index].page == page)
    return;
  PegThing *old = tabs_[index].page;
  tabs_[index].page = page;
  if (old) {
    if (old->Parent() == this)
      Remove(old, false);
    delete old;
  }
  if (page && index == current_)
    Add(page, IsVisible());
}

void PegNotebook::SelectTab(int index) {
  if (index < 0 || index >= GetNumTabs() || index == current_)
    return;
  // Both steps skip drawing; the whole notebook is painted once afterwards, tabs included.
  if (PegThing *old = tabs_[current_].page)
    Remove(old, false);
  current_ = index;
  if (PegThing *page = tabs_[current_].page)
    Add(page, false);
  if (IsVisible()) {
    Invalidate(mReal);
    Draw();
  }
}

int PegNotebook::Message(const PegMessage &message) {
  // Presses above the client area end here even when they miss every tab. The signal follows the
  // switch, so GetCurrentTab already gives the new tab to its receiver; pressing the current tab
  // also signals.
  if (message.type == PM_LBUTTONDOWN && message.point.y < mClient.top) {
    for (int i = 0; i < GetNumTabs(); ++i)
      if (tabs_[i].rect.Contains(message.point)) {
        SelectTab(i);
        CheckSendSignal(PSF_PAGE_SELECT);
        break;
      }
    return 0;
  }
  return PegThing::Message(message);
}

void PegNotebook::Draw() {
  if (!IsVisible())
    return;
  BeginDraw();
  PegRect pageArea(mReal.left, mClient.top - PegScreen::FrameWidth(Style()), mReal.right,
                   mReal.bottom);
  COLORVAL fill = GetColor(PCI_NORMAL);
  // Behind the tabs lies the notebook's parent: leave it, paint the page.
  Screen()->Frame(this, pageArea, Style());
  Screen()->Rectangle(this, mClient, PegColor(fill, fill, CF_FILL), 0);
  for (int i = 0; i < GetNumTabs(); ++i) {
    PegRect r = tabs_[i].rect;
    bool current = i == current_;
    // Tabs in the background start 2 pixels lower, so the current one stands out.
    if (!current)
      r.top += 2;
    Screen()->Rectangle(this, r, PegColor(BLACK, current ? fill : COLORVAL{DARKGRAY}, CF_FILL), 1);
    if (current) // joined to the page below
      Screen()->Line(this, r.left + 1, r.bottom, r.right - 1, r.bottom,
                     PegColor(fill, fill, CF_NONE));
    host::gui::DrawTextIn(this, r, tabs_[i].text.c_str(),
                          current ? GetColor(PCI_NTEXT) : COLORVAL{WHITE}, font_, TJ_CENTER,
                          TJ_CENTER);
  }
  DrawChildren();
  EndDraw();
}
