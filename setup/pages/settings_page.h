#pragma once
// The settings page: the logo, the title, a notebook of five pages (network,
// SMS, Internet services, soft PLC, miscellaneous), Back and Apply, and Shell
// and Log once the maintenance password was confirmed on "Misc". Digit keys
// 1 to 5 pick a tab, Left and Right move between tabs; every other key goes
// to the page's own buttons, then to the page on the current tab.
//
// The maintenance password is .\ACCESS.INI [SystemManager] Password; while it
// is unset or empty nothing unlocks Shell and Log.

#include "setup/pages/btn_info.h"
#include "setup/pages/note_page.h"

// One tab of the notebook: its title's string id, its page (not owned) and
// the page's factory.
struct SysSheet {
  DWORD titleId;
  INotePage *page;
  INotePage *(*create)(PegRect &rect);
};

class SysPageNoteBook : public PegNotebook {
public:
  using PegNotebook::PegNotebook;
  ~SysPageNoteBook() override;
};

class SettingsPage : public PegWindow {
public:
  SettingsPage();
  ~SettingsPage() override;
  int Message(const PegMessage &message) override;

  // Shows Shell and Log when text is the maintenance password, else hides
  // them.
  void CheckPwd(const char *text);

  SysPageNoteBook *NoteBook() const { return notebook_; }

  static BtnInfo btnList[4];
  static const int btnCount;
  static SysSheet settings[5];

private:
  void ShowExtraButtons(bool show);
  void KeyMessage(const PegMessage &message);

  SysPageNoteBook *notebook_ = nullptr;
  PegThing *shell_ = nullptr;
  PegThing *log_ = nullptr;
  bool extraHidden_ = true;

  static int heldKey_;
  static bool heldShift_;
};
