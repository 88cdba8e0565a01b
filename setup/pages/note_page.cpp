/*
 * Provides the building blocks of the settings pages, built around rows of a control table. The
 * Make functions create controls from rows, and Column, MakeRadioSet and Fit position and size
 * what they are given. Later calls reach a control through row.object to read, mark, enable or
 * redraw it, and treat a row without one as absent. The INI helpers at the end carry values
 * between the files and the pages.
 */
#include "setup/pages/note_page.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "host/kernel/profile.h"
#include "setup/launcher/ini_writer.h"
#include "setup/pages/activate_object.h"
#include "setup/pages/placement.h"
#include "setup/pages/sys_page_button.h"
#include "setup/pages/sys_page_choices.h"
#include "setup/pages/sys_page_edit.h"

namespace {

// The label with its hint, and the size of a mark button showing it.
PegRect ChoiceRect(const char *label, PegFont *font) {
  // The mark is allowed a square as wide as the text is high, plus 6 pixels. Edges are inclusive:
  // a label 80 wide and 16 high gives a width of 102 and the rectangle (0, 0, 101, 19), which is
  // 20 pixels high.
  const int height = PegThing::Screen()->TextHeight("", font);
  const int width = PegThing::Screen()->TextWidth(label, font) + height + 6;
  return PegRect(0, 0, width - 1, height + 3);
}

PegRect ChoiceRect(const BtnInfo &row, PegFont *font) {
  char label[40];
  FormatLabelWithHint(label, sizeof label, row.text, row.keyName);
  return ChoiceRect(label, font);
}

PegMarkButton *Mark(const BtnInfo &row) {
  return dynamic_cast<PegMarkButton *>(row.object);
}

SysPageEdit *Edit(const BtnInfo &row) {
  // The row points to a child of the edit control, so the edit itself is found through the parent.
  return row.object ? dynamic_cast<SysPageEdit *>(row.object->Parent()) : nullptr;
}

void Redraw(PegThing *thing) {
  if (thing && thing->IsVisible()) {
    thing->Invalidate();
    thing->Draw();
  }
}

} // namespace

// The table is kept by pointer, so it has to outlive the page.
NotePage::NotePage(const PegRect &rect, BtnInfo *rows, int count)
    : PegWindow(rect, FF_NONE), rows_(rows), count_(count) {
  SetColor(PCI_NORMAL, LIGHTGRAY);
  RemoveStatus(0x0442);
}

bool NotePage::ActivateObject(WORD key, bool shift, bool down) {
  return ::ActivateObject(rows_, count_, key, shift, down);
}

SysPageRadio *MakeRadio(BtnInfo &row, PegFont *font) {
  return new SysPageRadio(row, font, ChoiceRect(row, font));
}

SysPageCheck *MakeCheck(BtnInfo &row, PegFont *font) {
  return new SysPageCheck(row, font, ChoiceRect(row, font));
}

// The rectangle is measured on the prefixed text, which then replaces the control's own; a text
// over 59 characters is cut.
SysPageCheck *MakeCheck(BtnInfo &row, PegFont *font, const char *prefix) {
  char label[40], text[60];
  FormatLabelWithHint(label, sizeof label, row.text, row.keyName);
  std::snprintf(text, sizeof text, "%s %s", prefix, label);
  auto *check = new SysPageCheck(row, font, ChoiceRect(text, font));
  check->DataSet(text);
  return check;
}

// bottom_ starts one pixel above top, so that the first control lands exactly on top.
Column::Column(PegThing *parent, int left, int top, int gap)
    : parent_(parent), left_(left), bottom_(top - 1), gap_(gap) {}

PegThing *Column::Below(PegThing *thing, int indent) {
  Align(thing, 0x01, static_cast<short>(left_ + indent), 0);
  // Later controls hang from a rectangle that reaches down to bottom_, the lowest edge of the
  // previous line, not just of its last control. If a control ends at 45 and the one beside it at
  // 30, the next is still placed from 45.
  if (last_)
    Attach(thing, 0x20, PegRect(left_, last_->mReal.top, left_, bottom_), 0,
           static_cast<WORD>(gap_));
  else
    Align(thing, 0x10, 0, static_cast<short>(bottom_ + 1));
  parent_->Add(thing, false);
  bottom_ = thing->mReal.bottom;
  last_ = thing;
  return thing;
}

PegThing *Column::Beside(PegThing *thing, int gap) {
  // Needs an earlier Below, since last_ is null until then.
  Align(thing, 0x10, last_->mReal, 0, 0);
  Attach(thing, 0x02, last_->mReal, static_cast<WORD>(gap), 0);
  parent_->Add(thing, false);
  bottom_ = std::max<int>(bottom_, thing->mReal.bottom);
  last_ = thing;
  return thing;
}

PegGroup *MakeGroup(PegThing *parent, const PegRect &rect, const char *text, PegFont *font) {
  auto *group = new SignalRelay<PegGroup>(rect, text, TT_COPY | FF_NONE, font);
  group->SetColor(PCI_NORMAL, LIGHTGRAY);
  parent->Add(group, false);
  return group;
}

int ContentBottom(const PegThing *container) {
  int bottom = container->mClient.top;
  for (const PegThing *child = container->First(); child; child = child->Next())
    bottom = std::max<int>(bottom, child->mReal.bottom);
  return bottom;
}

// Moves just the right and bottom edges, and keeps a group's width as it was given. With the
// lowest child ending at 60 and a pad of 4, the bottom becomes 64.
void Fit(PegThing *container, int pad) {
  int right = container->mClient.left;
  for (const PegThing *child = container->First(); child; child = child->Next())
    right = std::max<int>(right, child->mReal.right);
  PegRect rect = container->mReal;
  rect.bottom = static_cast<SHORT>(ContentBottom(container) + pad);
  if (dynamic_cast<PegGroup *>(container) == nullptr)
    rect.right = static_cast<SHORT>(right + pad);
  container->Resize(rect);
}

PegThing *MakeRadioSet(const char *prompt, BtnInfo *rows, int count, PegFont *font, int perLine,
                       int cellWidth, int selected) {
  // The height is provisional; Fit sets it once the buttons are in.
  auto *set = new SignalRelay<PegThing>(PegRect(0, 0, perLine * cellWidth - 1, 0), 0, FF_NONE);
  set->RemoveStatus(0x0442);
  int lineTop = 0;
  if (prompt) {
    auto *label = new PegPrompt(0, 0, prompt, 0, 0x6041, font);
    label->RemoveStatus(0x0446);
    set->Add(label, false);
    lineTop = label->mReal.bottom + 3;
  }
  for (int i = 0; i < count; ++i) {
    SysPageRadio *radio = MakeRadio(rows[i], font);
    const int lineHeight = radio->mReal.Height() + 2;
    Align(radio, 0x11, static_cast<short>((i % perLine) * cellWidth),
          static_cast<short>(lineTop + (i / perLine) * lineHeight));
    radio->SetSelected(i == selected);
    set->Add(radio, false);
  }
  set->InitClient();
  Fit(set, 0);
  return set;
}

int FieldWidthBeside(const BtnInfo &row, PegFont *font, int total) {
  char label[40];
  FormatLabelWithHint(label, sizeof label, row.text, row.keyName);
  return total - PegThing::Screen()->TextWidth(label, font) - 8; // the label's margins
}

bool IsMarked(const BtnInfo &row) {
  const PegMarkButton *mark = Mark(row);
  return mark && mark->IsSelected();
}

void SetMarked(BtnInfo &row, bool on) {
  if (auto *radio = dynamic_cast<PegRadioButton *>(row.object))
    radio->SetSelected(on);
  else if (auto *check = dynamic_cast<PegCheckBox *>(row.object))
    check->SetSelected(on);
  Redraw(row.object);
}

void SetEnabled(BtnInfo &row, bool on) {
  if (!row.object)
    return;
  // Only the AF_ENABLED bit changes; the other style bits are carried over.
  const WORD style = row.object->Style();
  row.object->SetStyle(on ? static_cast<WORD>(style | AF_ENABLED)
                          : static_cast<WORD>(style & ~AF_ENABLED));
  Redraw(row.object);
}

int FirstMarked(const BtnInfo *rows, int count) {
  for (int i = 0; i < count; ++i)
    if (IsMarked(rows[i]))
      return i;
  return -1;
}

// Checking the current parent makes repeated calls harmless and leaves a control that sits
// elsewhere where it is.
void Show(PegThing *parent, PegThing *thing, bool on) {
  if (on && thing->Parent() == nullptr)
    parent->Add(thing);
  else if (!on && thing->Parent() == parent)
    parent->Remove(thing);
}

const char *FieldText(const BtnInfo &row) {
  SysPageEdit *edit = Edit(row);
  const char *text = edit ? edit->DataGet() : nullptr;
  return text ? text : "";
}

void SetFieldText(BtnInfo &row, const char *text) {
  if (SysPageEdit *edit = Edit(row)) {
    edit->DataSet(text);
    Redraw(row.object);
  }
}

std::string ReadSetting(const char *section, const char *key, const char *fallback, int size,
                        const char *file) {
  // size counts the terminator, so at most size - 1 characters survive, and it must be at least 1
  // for the search below to find a terminator.
  std::string value(static_cast<std::size_t>(size), '\0');
  GetPrivateProfileStringA(section, key, fallback, value.data(), static_cast<DWORD>(size), file);
  value.resize(value.find('\0'));
  return value;
}

void WriteNumber(const char *section, const char *key, int value, const char *file) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  write_private_profile_string(section, key, text, file);
}

void WriteText(const char *section, const char *key, const char *text, int maxLength,
               const char *file) {
  // A null text is written as an empty value.
  const std::string value(text ? text : "");
  write_private_profile_string(section, key,
                               value.substr(0, static_cast<std::size_t>(maxLength)).c_str(), file);
}
