// Dialogs: modal Execute returns the id of the button that ended it, keys
// move the focus and press the default button, dialogs nest, and a dialog
// that is not modal tells its owner. Input is queued before Execute; the
// modal loop runs on the test thread.

#include "tests/host/gui/gui_fixture.h"

namespace {

using Dialogs = GuiTest;

PegPoint Middle(const PegThing *t) {
  return PegPoint((t->mReal.left + t->mReal.right) / 2, (t->mReal.top + t->mReal.bottom) / 2);
}

void QueueClick(const PegThing *t) {
  host::gui::PostPointer(PM_LBUTTONDOWN, Middle(t));
  host::gui::PostPointer(PM_LBUTTONUP, Middle(t));
}

// OK (default), Cancel and a third button "Apply" with id 1004, in that
// order of adding.
PegDialog *MakeDialog(PegTextButton **ok = nullptr, PegTextButton **apply = nullptr) {
  auto *dialog = new PegDialog(PegRect(0, 0, 299, 119), "Question");
  PegRect c = dialog->mClient;
  auto *okButton = new PegTextButton(
      PegRect(c.left + 10, c.bottom - 30, c.left + 79, c.bottom - 10), "OK", IDB_OK);
  okButton->AddStatus(PSF_DEFAULT);
  auto *cancel = new PegTextButton(PegRect(c.left + 90, c.bottom - 30, c.left + 159, c.bottom - 10),
                                   "Cancel", IDB_CANCEL);
  auto *applyButton = new PegTextButton(
      PegRect(c.left + 170, c.bottom - 30, c.left + 239, c.bottom - 10), "Apply", IDB_APPLY);
  dialog->Add(okButton);
  dialog->Add(cancel);
  dialog->Add(applyButton);
  PegThing::Presentation()->Center(dialog);
  if (ok)
    *ok = okButton;
  if (apply)
    *apply = applyButton;
  return dialog;
}

TEST_F(Dialogs, ModalDialogReturnsTheIdOfTheButtonPressed) {
  struct Case {
    const char *what;
    std::vector<std::pair<SHORT, DWORD>> keys; // queued after an optional click
    bool clickApply;
    int result;
  };
  const Case cases[] = {
      {"a click", {}, true, IDB_APPLY},
      {"Enter presses the default button", {{PK_CR, 0}}, false, IDB_OK},
      {"Esc cancels", {{PK_ESC, 0}}, false, IDB_CANCEL},
      {"Tab to the second button, Enter",
       {{PK_TAB, 0}, {PK_TAB, 0}, {PK_CR, 0}},
       false,
       IDB_CANCEL},
      {"Shift+Tab wraps to the last", {{PK_TAB, KS_SHIFT}, {' ', 0}}, false, IDB_APPLY},
      {"arrows move like Tab",
       {{PK_RIGHT, 0}, {PK_RIGHT, 0}, {PK_LEFT, 0}, {PK_CR, 0}},
       false,
       IDB_OK},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PegTextButton *apply = nullptr;
    PegDialog *dialog = MakeDialog(nullptr, &apply);
    if (c.clickApply)
      QueueClick(apply);
    for (auto [key, state] : c.keys)
      host::gui::PostKey(PM_KEY, key, state);
    EXPECT_EQ(dialog->Execute(), c.result);
    EXPECT_EQ(PegThing::Presentation()->First(), nullptr); // destroyed
  }
}

// A dialog whose "More" button (id 5) runs a message window modally from
// its handler.
class Outer : public PegDialog {
public:
  explicit Outer(int *innerResult)
      : PegDialog(PegRect(0, 0, 399, 299), "Outer"), inner(innerResult) {
    more = new PegTextButton(PegRect(20, 40, 99, 69), "More", 5);
    Add(more);
  }
  int Message(const PegMessage &m) override {
    if (m.type == SignalMessage(5, PSF_CLICKED)) {
      auto *box = new PegMessageWindow("Error", "Disk full.\nNothing written.", nullptr,
                                       MW_OK | MW_CANCEL | FF_RAISED);
      Presentation()->Center(box);
      Presentation()->Add(box);
      *inner = box->Execute();
      return 0;
    }
    return PegDialog::Message(m);
  }
  PegTextButton *more;
  int *inner;
};

TEST_F(Dialogs, ModalDialogsNest) {
  int inner = 0;
  auto *outer = new Outer(&inner);
  QueueClick(outer->more);
  host::gui::PostKey(PM_KEY, PK_TAB); // in the inner window: to its OK
  host::gui::PostKey(PM_KEY, PK_TAB); // to its Cancel
  host::gui::PostKey(PM_KEY, ' ');    // ends the inner window
  host::gui::PostKey(PM_KEY, PK_CR);  // the outer one has no default button
  host::gui::PostKey(PM_KEY, PK_ESC); // ends the outer one
  EXPECT_EQ(outer->Execute(), IDB_CANCEL);
  EXPECT_EQ(inner, IDB_CANCEL);
  EXPECT_EQ(PegThing::Presentation()->First(), nullptr);
}

TEST_F(Dialogs, MessageWindowShowsItsTextAndEndsWithOk) {
  auto *box = new PegMessageWindow("Error", "Cannot open HMI.INI", nullptr, MW_OK | FF_RAISED);
  PegThing::Presentation()->Center(box);
  PegThing::Presentation()->Add(box);
  PegThing *text = host::gui::FindByText("Cannot open HMI.INI");
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(box->mClient.Contains(text->mReal));
  PegThing *ok = host::gui::FindByText("OK");
  ASSERT_NE(ok, nullptr);
  EXPECT_TRUE(ok->StatusIs(PSF_DEFAULT));
  EXPECT_TRUE(box->mClient.Contains(ok->mReal));
  EXPECT_STREQ(box->GetTitle(), "Error");
  // The title bar is blue.
  EXPECT_EQ(PegThing::Screen()->GetPixel(box->mClient.left + 1, box->mClient.top - 2), BLUE);
  host::gui::PostKey(PM_KEY, PK_CR);
  EXPECT_EQ(box->Execute(), IDB_OK);
}

// The owner of a dialog that is not modal.
class Owner : public PegWindow {
public:
  Owner() : PegWindow(PegRect(0, 0, 639, 479), FF_NONE) {}
  int Message(const PegMessage &m) override {
    if (m.type == PM_DIALOG_NOTIFY)
      results.push_back(m.data);
    return PegWindow::Message(m);
  }
  std::vector<int> results;
};

TEST_F(Dialogs, DialogThatIsNotModalTellsItsParent) {
  auto *owner = new Owner;
  PegThing::Presentation()->Add(owner);
  PegTextButton *ok = nullptr;
  PegDialog *dialog = MakeDialog(&ok);
  owner->Add(dialog);
  QueueClick(ok);
  host::gui::WaitIdle();
  EXPECT_EQ(owner->results, std::vector<int>{IDB_OK});
  EXPECT_EQ(owner->First(), nullptr); // the dialog destroyed itself
  EXPECT_EQ(host::gui::FindByText("Question"), nullptr);
}

} // namespace
