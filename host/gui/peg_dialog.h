#pragma once
// PegDialog: a window of controls that ends with a result. A click of one of
// its buttons with an IDB_ id ends it with that id: run modally (Execute),
// Execute returns the id; otherwise the dialog tells its owner (or, without
// one, its parent) with PM_DIALOG_NOTIFY (data: the id) and destroys
// itself. Keys: Tab and Shift+Tab, the arrow keys move the input focus among
// the enabled controls that are tab stops (in the order they were added);
// Enter clicks the default button (status PSF_DEFAULT) when the focus is not
// on a button; Esc ends the dialog with IDB_CANCEL. Dialogs nest: a handler
// may run another dialog modally.

#include <string>

#include "host/gui/peg_window.h"

// Ids of the buttons that end a dialog.
enum : WORD {
  IDB_CLOSE = 1001,
  IDB_OK = 1002,
  IDB_CANCEL = 1003,
  IDB_APPLY = 1004,
  IDB_RESET = 1005,
  IDB_YES = 1006,
  IDB_NO = 1007,
  IDB_RETRY = 1008,
  IDB_ABORT = 1009,
};

class PegDialog : public PegWindow {
public:
  PegDialog(const PegRect &rect, const char *title = nullptr, PegThing *owner = nullptr,
            WORD style = FF_RAISED);
  explicit PegDialog(const char *title = nullptr, PegThing *owner = nullptr,
                     WORD style = FF_RAISED);

  int Message(const PegMessage &message) override;
  void Draw() override;
  void InitClient() override;
  int Execute() override;

  // Ends the dialog with result (as a click of a button with that id does).
  void EndDialog(int result);
  const char *GetTitle() const { return title_.empty() ? nullptr : title_.c_str(); }
  PegThing *Owner() const { return owner_; }
  // Moves the input focus to the next (forward) or previous tab stop.
  void MoveFocus(bool forward);

private:
  int TitleHeight() const;

  std::string title_;
  PegThing *owner_;
  bool modal_ = false;
};
