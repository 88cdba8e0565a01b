// The text box (lines, wrapping, the character limit, scrolling) and the
// terminal window (typing, the prompt, the entered line, the bounded store).

#include <cstring>
#include <functional>
#include <string>

#include "tests/host/gui/gui_fixture.h"

namespace {

using Text = GuiTest;

int LineHeight() {
  return PegThing::Screen()->TextHeight("");
}

// A box of `lines` visible lines and the width of `columns` characters of
// the system font (fixed pitch).
PegRect BoxFor(int lines, int columns) {
  int w = PegThing::Screen()->TextWidth("W") * columns + 2 * 2 + 2;
  return PegRect(10, 10, 10 + w - 1, 10 + lines * LineHeight() + 2 + 2 - 1);
}

TEST_F(Text, TextBoxReportsLinesAndScrollInformationAfterAppends) {
  struct Case {
    const char *what;
    WORD style;
    UCHAR mode;
    std::vector<const char *> appends;
    WORD maxChars;
    std::vector<std::string> lines;
    int top; // after the appends
  };
  const Case cases[] = {
      {"lines at line ends",
       FF_THIN,
       WSM_NONE,
       {"one\ntwo\n", "three"},
       100,
       {"one", "two", "three"},
       0},
      {"a final line end opens no line", FF_THIN, WSM_NONE, {"a\n", "b\n"}, 100, {"a", "b"}, 0},
      {"wrap at blanks",
       FF_THIN | EF_WRAP,
       WSM_NONE,
       {"alpha beta gamma"},
       100,
       {"alpha beta", "gamma"},
       0},
      {"a long word is cut",
       FF_THIN | EF_WRAP,
       WSM_NONE,
       {"abcdefghijklmn"},
       100,
       {"abcdefghij", "klmn"},
       0},
      {"no wrap without the style",
       FF_THIN,
       WSM_NONE,
       {"alpha beta gamma"},
       100,
       {"alpha beta gamma"},
       0},
      {"auto-scroll follows the end",
       FF_THIN,
       WSM_AUTOSCROLL,
       {"1\n2\n3\n", "4\n5\n"},
       100,
       {"1", "2", "3", "4", "5"},
       2},
      {"oldest lines give way",
       FF_THIN,
       WSM_NONE,
       {"11111\n22222\n", "33333\n"},
       14,
       {"22222", "33333"},
       0},
      {"more than fits at once keeps the newest",
       FF_THIN,
       WSM_NONE,
       {"abcdefghijklmnop"},
       6,
       {"klmnop"},
       0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto *box = new PegTextBox(BoxFor(3, 10), 0, c.style, nullptr, c.maxChars);
    box->SetScrollMode(c.mode);
    PegThing::Presentation()->Add(box);
    for (const char *text : c.appends)
      box->Append(text);
    std::vector<std::string> lines;
    for (int i = 0; i < box->GetLineCount(); ++i)
      lines.push_back(box->GetLineText(i));
    EXPECT_EQ(lines, c.lines);
    PegScrollInfo info{};
    box->GetVScrollInfo(&info);
    EXPECT_EQ(info.wMax, static_cast<LONG>(c.lines.size()));
    EXPECT_EQ(info.wVisible, 3);
    EXPECT_EQ(info.wCurrent, c.top);
    EXPECT_LE(static_cast<int>(std::string(box->DataGet()).size()), box->GetMaxChars());
    PegThing::Presentation()->DestroyThing(box);
  }
}

TEST_F(Text, TopLineStaysWithinTheTextAndDrawsFromIt) {
  auto *box = new PegTextBox(BoxFor(2, 10), 0, FF_THIN, "l0\nl1\nl2\nl3\nl4", 1000);
  box->SetColor(PCI_NORMAL, WHITE);
  PegThing::Presentation()->Add(box);
  struct Step {
    std::function<void()> act;
    int top;
  };
  const Step steps[] = {
      {[&] { box->LineUp(); }, 0},       {[&] { box->LineDown(); }, 1},
      {[&] { box->SetTopLine(99); }, 3}, {[&] { box->LineDown(); }, 3},
      {[&] { box->SetTopLine(-5); }, 0}, {[&] { box->SetTopLine(2); }, 2},
  };
  for (const Step &s : steps) {
    s.act();
    EXPECT_EQ(box->GetTopLine(), s.top);
  }
  // Line 2 is drawn at the top: the second row of text is not empty, the
  // area below the last visible line is.
  box->SetTopLine(3);
  auto rows = Grab(box->mClient.left, box->mClient.top + 1, box->mClient.Width(), LineHeight());
  bool ink = false;
  for (const std::string &row : rows)
    ink |= row.find('K') != std::string::npos;
  EXPECT_TRUE(ink);
  // Appending with the box scrolled keeps the top line without auto-scroll.
  box->Append("\nl5");
  EXPECT_EQ(box->GetTopLine(), 3);
  // A new text starts at its first line.
  box->DataSet("x\ny\nz");
  EXPECT_EQ(box->GetTopLine(), 0);
  EXPECT_EQ(box->GetLineCount(), 3);
}

// The parent of a terminal: keeps the lines it entered.
class Shell : public PegWindow {
public:
  Shell() : PegWindow(PegRect(0, 0, 639, 479), FF_NONE) {}
  int Message(const PegMessage &m) override {
    if (m.type == SignalMessage(1, PSF_TEXT_EDITDONE)) {
      entered.push_back(static_cast<const char *>(m.pData));
      return 0;
    }
    return PegWindow::Message(m);
  }
  std::vector<std::string> entered;
};

TEST_F(Text, TerminalHandsOverTheEnteredLineAndKeepsItsPrompt) {
  auto *shell = new Shell;
  static char store[64];
  auto *term = new PegTerminalWin(BoxFor(4, 30), 1, FF_THIN | EF_WRAP, store, sizeof store);
  shell->Add(term);
  PegThing::Presentation()->Add(shell);
  PegThing::Presentation()->MoveFocusTree(term);
  term->SetPrompt("C:\\>");
  term->ShowPrompt();
  auto type = [](const char *keys) {
    for (const char *k = keys; *k; ++k) {
      host::gui::PostKey(PM_KEY, static_cast<unsigned char>(*k));
      host::gui::PostKey(PM_KEY_RELEASE, static_cast<unsigned char>(*k));
    }
    host::gui::WaitIdle();
  };
  auto key = [](SHORT k) {
    host::gui::PostKey(PM_KEY, k);
    host::gui::WaitIdle();
  };
  type("dirx");
  key(PK_BACKSPACE);
  type(" a");
  EXPECT_EQ(term->CurrentLine(), "C:\\>dir a");
  key(PK_CR);
  EXPECT_EQ(shell->entered, std::vector<std::string>{"dir a"});
  EXPECT_EQ(term->CurrentLine(), "C:\\>dir a"); // the terminal adds nothing
  // Backspace stops at the prompt; removal never crosses a line end.
  term->Append("\n");
  term->ShowPrompt();
  type("ab");
  for (int i = 0; i < 5; ++i)
    key(PK_BACKSPACE);
  EXPECT_EQ(term->CurrentLine(), "C:\\>");
  key(PK_CR);
  EXPECT_EQ(shell->entered.back(), "");
  term->Append("\nxy");
  term->RemoveCharAtCursor(10);
  EXPECT_EQ(term->CurrentLine(), "");
  EXPECT_EQ(term->GetLineCount(), 2);
  // The store is bounded: old lines give way, the text lives in the store.
  for (int i = 0; i < 10; ++i)
    term->Append("0123456789\n");
  EXPECT_LT(std::strlen(store), sizeof store);
  EXPECT_EQ(std::string(term->DataGet()), std::string(store));
  EXPECT_EQ(term->GetTopLine(), std::max(0, term->GetLineCount() - term->VisibleLines()));
  term->Clear();
  EXPECT_STREQ(store, "");
  EXPECT_EQ(term->GetLineCount(), 0);
}

} // namespace
