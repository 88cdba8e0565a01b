#pragma once
// What the pages of the settings notebook share: the interface the settings
// page drives them through, a kit window base that offers keys to the
// page's control table, the layout of groups and choice sets, and reading
// and writing their INI values.

#include <string>

#include "setup/pages/btn_info.h"

// Pure operations in this slot order; the notebook owns the pages as kit
// objects, so nobody deletes a page through this interface.
class INotePage {
public:
  // Offers a key press or release to the page's controls; true when one of
  // them took it.
  virtual bool ActivateObject(WORD key, bool shift, bool down) = 0;
  // Writes the page's settings and applies them.
  virtual void Apply() = 0;
  // The page as a kit object, for the notebook.
  virtual PegThing *GetThing() = 0;

protected:
  ~INotePage() = default;
};

// A notebook page: a light grey kit window on the page rectangle whose keys
// go to its control table.
class NotePage : public PegWindow, public INotePage {
public:
  bool ActivateObject(WORD key, bool shift, bool down) override;
  PegThing *GetThing() override { return this; }

protected:
  NotePage(const PegRect &rect, BtnInfo *rows, int count);

private:
  BtnInfo *rows_;
  int count_;
};

// A radio button or check box of a row, sized to its label.
class SysPageRadio;
class SysPageCheck;
SysPageRadio *MakeRadio(BtnInfo &row, PegFont *font);
SysPageCheck *MakeCheck(BtnInfo &row, PegFont *font);
// A check box whose label is "prefix label [key]".
SysPageCheck *MakeCheck(BtnInfo &row, PegFont *font, const char *prefix);

// Places controls top down from (left, top) inside parent, each below the
// one before with a gap; Beside puts one right of the last, top-aligned.
class Column {
public:
  Column(PegThing *parent, int left, int top, int gap);
  PegThing *Below(PegThing *thing, int indent = 0);
  PegThing *Beside(PegThing *thing, int gap);

private:
  PegThing *parent_;
  int left_;
  int bottom_;
  int gap_;
  const PegThing *last_ = nullptr;
};

// A container whose children's signals go on to its own parent, so that
// controls grouped for the eye still signal the page.
template <class Base> class SignalRelay : public Base {
public:
  using Base::Base;
  int Message(const PegMessage &message) override {
    if (message.type >= FIRST_SIGNAL && message.type < FIRST_USER_MESSAGE && this->Parent())
      return this->Parent()->Message(message);
    return Base::Message(message);
  }
};

// A kit group titled text on rect; Fit shrinks it to its children.
PegGroup *MakeGroup(PegThing *parent, const PegRect &rect, const char *text, PegFont *font);
void Fit(PegThing *container, int pad);
// The lowest bottom edge of the container's children (its client top when
// it has none).
int ContentBottom(const PegThing *container);
// A container (one radio set) at (0, 0), not yet added anywhere, holding an
// optional prompt and the radio buttons of rows[0..count) in a grid of
// perLine buttons a line, columns cellWidth apart. The button of selected
// (0-based, -1: none) is selected.
PegThing *MakeRadioSet(const char *prompt, BtnInfo *rows, int count, PegFont *font, int perLine,
                       int cellWidth, int selected);

// The width of a field placed right of its row's label (layout
// kHintFirst) so that label and field together are total pixels wide.
int FieldWidthBeside(const BtnInfo &row, PegFont *font, int total);

// The state of a row's mark button (radio or check box); false when absent.
bool IsMarked(const BtnInfo &row);
// Both redraw the control when it is on the screen.
void SetMarked(BtnInfo &row, bool on);
void SetEnabled(BtnInfo &row, bool on);
// The index of the first marked row of rows[0..count), -1 when none is.
int FirstMarked(const BtnInfo *rows, int count);
// Adds or removes a control, keeping it for later (the caller owns it while
// it is out of the tree).
void Show(PegThing *parent, PegThing *thing, bool on);

// The text of a row's edit field ("" when absent).
const char *FieldText(const BtnInfo &row);
// Redraws the field when it is on the screen.
void SetFieldText(BtnInfo &row, const char *text);

// INI values of the pages: reading into a store of size bytes; writing a
// number as "%d", or a text cut to what its reader takes (maxLength).
std::string ReadSetting(const char *section, const char *key, const char *fallback, int size,
                        const char *file);
void WriteNumber(const char *section, const char *key, int value, const char *file);
void WriteText(const char *section, const char *key, const char *text, int maxLength,
               const char *file);

constexpr const char *kServiceIni = ".\\SERVICE.INI";
