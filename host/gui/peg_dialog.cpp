/*
 * Runs a window of controls that ends with a result, handed to EndModal when modal and otherwise
 * sent to the owner or parent before the dialog destroys itself. Message decodes control signals
 * into id and signal number, handles the navigation keys and leaves the rest to PegWindow. The tab
 * order is not stored: each focus move collects it afresh from the object tree, so controls that
 * were added, hidden or disabled are taken into account.
 */
#include "host/gui/peg_dialog.h"

#include <algorithm>
#include <vector>

#include "host/gui/control_text.h"
#include "host/gui/peg_button.h"
#include "host/gui/peg_keys.h"
#include "host/gui/peg_presentation_manager.h"
#include "host/gui/peg_screen.h"

namespace {

// Relies on the IDB_ values being consecutive; a new ending id has to extend this range.
bool EndsDialog(WORD id) {
  return id >= IDB_CLOSE && id <= IDB_ABORT;
}

bool IsTabStop(const PegThing *t) {
  return t->IsVisible() && t->StatusIs(PSF_TAB_STOP) && t->StatusIs(PSF_ACCEPTS_FOCUS) &&
         (t->Style() & AF_ENABLED);
}

// Tab stops below at, in the order they were added (the oldest child is
// the last of the list).
void CollectTabStops(PegThing *at, std::vector<PegThing *> *out) {
  for (PegThing *child = at->Last(); child; child = child->Previous()) {
    if (IsTabStop(child))
      out->push_back(child);
    CollectTabStops(child, out);
  }
}

// Depth-first from the topmost child, the opposite direction to CollectTabStops; with several
// default controls the first one met wins.
PegThing *FindDefault(PegThing *at) {
  for (PegThing *child = at->First(); child; child = child->Next()) {
    if (child->IsVisible() && child->StatusIs(PSF_DEFAULT))
      return child;
    if (PegThing *inside = FindDefault(child))
      return inside;
  }
  return nullptr;
}

} // namespace

PegDialog::PegDialog(const PegRect &rect, const char *title, PegThing *owner, WORD style)
    : PegWindow(rect, style), title_(title ? title : ""), owner_(owner) {
  // While the PegWindow constructor runs, this class's override is not reached and title_ does not
  // exist yet, so the room for the title bar is made here.
  InitClient();
}

PegDialog::PegDialog(const char *title, PegThing *owner, WORD style)
    : PegWindow(style), title_(title ? title : ""), owner_(owner) {}

int PegDialog::TitleHeight() const {
  return title_.empty() ? 0 : Screen()->TextHeight("", nullptr) + 4;
}

void PegDialog::InitClient() {
  PegWindow::InitClient();
  mClient.top = static_cast<SHORT>(mClient.top + TitleHeight());
}

int PegDialog::Execute() {
  // Set before the modal run starts, because EndDialog uses it to choose how to end.
  modal_ = true;
  return PegWindow::Execute();
}

void PegDialog::EndDialog(int result) {
  if (modal_) {
    EndModal(result);
    return;
  }
  PegThing *tell = owner_ ? owner_ : Parent();
  // The presentation manager is never notified, so a dialog without an owner placed directly on it
  // just goes away.
  if (tell && tell != Presentation()) {
    PegMessage notify(PM_DIALOG_NOTIFY, tell);
    notify.source = this;
    notify.data = static_cast<SHORT>(result);
    // A direct call rather than a queued message: the receiver handles it while the dialog, named
    // as source, still exists. Destroy therefore comes after it, and nothing touches the dialog's
    // members from then on.
    tell->Message(notify);
  }
  Destroy(this);
}

void PegDialog::MoveFocus(bool forward) {
  std::vector<PegThing *> stops;
  CollectTabStops(this, &stops);
  if (stops.empty())
    return;
  PegThing *focus = Presentation()->GetCurrentThing();
  auto it = std::find(stops.begin(), stops.end(), focus);
  std::size_t next;
  // When the focus is not on a tab stop, forward starts at the first and backward at the last.
  if (it == stops.end())
    next = forward ? 0 : stops.size() - 1;
  else {
    std::size_t at = static_cast<std::size_t>(it - stops.begin());
    // Wraps at both ends. Adding the size first keeps the unsigned value from going below zero:
    // with 3 stops, back from 0 is (0 + 3 - 1) % 3 = 2.
    next = forward ? (at + 1) % stops.size() : (at + stops.size() - 1) % stops.size();
  }
  Presentation()->MoveFocusTree(stops[next]);
}

int PegDialog::Message(const PegMessage &message) {
  if (message.type >= FIRST_SIGNAL && message.type < FIRST_USER_MESSAGE) {
    // Each id owns 16 consecutive message types, one per signal. For IDB_OK the offset is 1002 *
    // 16 + PSF_CLICKED; dividing by 16 gives back 1002 and the remainder the signal.
    WORD id = static_cast<WORD>((message.type - FIRST_SIGNAL) / 16);
    WORD signal = static_cast<WORD>((message.type - FIRST_SIGNAL) % 16);
    if (signal == PSF_CLICKED && EndsDialog(id)) {
      EndDialog(id);
      // Returns at once, since a dialog that is not modal has just destroyed itself.
      return 0;
    }
    return PegWindow::Message(message);
  }
  if (message.type == PM_KEY) {
    bool shift = (message.words[1] & KS_SHIFT) != 0;
    switch (message.data) {
    case PK_TAB:
      MoveFocus(!shift);
      return 0;
    case PK_RIGHT:
    case PK_LNDN:
      MoveFocus(true);
      return 0;
    case PK_LEFT:
    case PK_LNUP:
      MoveFocus(false);
      return 0;
    case PK_CR:
      // Without a default control, or when it is not a PegButton, Enter goes on to PegWindow.
      if (auto *button = dynamic_cast<PegButton *>(FindDefault(this))) {
        button->Click();
        return 0;
      }
      break;
    case PK_ESC:
      EndDialog(IDB_CANCEL);
      return 0;
    default:
      break;
    }
  }
  return PegWindow::Message(message);
}

void PegDialog::Draw() {
  if (!IsVisible())
    return;
  BeginDraw();
  StandardBorder(GetColor(PCI_NORMAL));
  if (!title_.empty()) {
    int frame = PegScreen::FrameWidth(Style());
    // The bar fills the space TitleHeight reserved, from inside the frame down to the row above
    // the client area.
    PegRect bar(mReal.left + frame, mReal.top + frame, mReal.right - frame, mClient.top - 1);
    Screen()->Rectangle(this, bar, PegColor(BLUE, BLUE, CF_FILL), 0);
    host::gui::DrawTextIn(this, bar, title_.c_str(), WHITE, nullptr, TJ_LEFT, TJ_LEFT);
  }
  DrawChildren();
  EndDraw();
}
