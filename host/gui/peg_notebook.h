#pragma once
// PegNotebook: pages behind a row of tabs. Each tab has a text and a page
// (any object, given to the notebook, which then owns it); only the page of
// the current tab is a child and on the screen. A press on a tab selects it
// and sends PSF_PAGE_SELECT to the parent (when in the signal mask). The
// client area is the page area below the tabs: pages are made for it.

#include <string>
#include <vector>

#include "host/gui/peg_font.h"
#include "host/gui/peg_thing.h"

class PegNotebook : public PegThing {
public:
  PegNotebook(const PegRect &rect, WORD style = FF_RAISED | NS_TOPTABS | NS_TEXTTABS, int tabs = 1);
  ~PegNotebook() override;

  int Message(const PegMessage &message) override;
  void Draw() override;
  void InitClient() override;
  void Resize(const PegRect &rect) override;

  int GetNumTabs() const { return static_cast<int>(tabs_.size()); }
  void SetTabString(int index, const char *text);
  const char *GetTabString(int index) const;
  // Gives the page of a tab to the notebook; a page given before is deleted.
  void SetPageClient(int index, PegThing *page);
  PegThing *PageClient(int index) const;
  // Shows the page of tab index (ignored out of range); the notebook is
  // redrawn when on the screen.
  void SelectTab(int index);
  int GetCurrentTab() const { return current_; }
  void SetFont(const PegFont *font);
  const PegFont *GetFont() const { return font_; }
  // Lays the tabs out after their texts or the font changed.
  void ResetTabPositions();
  PegRect TabRect(int index) const;

private:
  struct Tab {
    std::string text;
    PegThing *page = nullptr;
    PegRect rect;
  };
  int TabHeight() const;

  std::vector<Tab> tabs_;
  int current_ = 0;
  const PegFont *font_;
};
