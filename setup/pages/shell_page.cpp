/*
 * Shows a terminal above an on-screen keyboard and runs what is typed. Keys arrive as user
 * messages: printable ones edit the line, while Enter is queued for the terminal, whose edit-done
 * signal brings the text to LineEntered. That runs the command and shows the next prompt. A cursor
 * mark is kept as the last character of the line, so each edit takes it off and puts it back.
 */
#include "setup/pages/shell_page.h"

#include <cstdio>
#include <cstring>

#include "setup/pages/images.h"
#include "setup/pages/keypad.h"
#include "setup/pages/shell_commands.h"
#include "setup/pages/sys_page_font.h"

namespace {

constexpr WORD kTerminalId = 1;
constexpr char kCursorMark = '_';

// The terminal's text store; each shell page reuses it.
char terminalStore[20480];

} // namespace

void MyPegTerminalWin::RemoveCharAtCursor(int n) {
  // A line as long as the prompt holds nothing typed, so the prompt itself cannot be rubbed out.
  if (n != 0 && GetLineCount() > 0 && CurrentLine().size() != std::strlen(GetPrompt()))
    PegTerminalWin::RemoveCharAtCursor(n);
}

ShellPage::ShellPage() : PegWindow(Screen()->Rect(), FF_THIN) {
  InitClient();
  SetColor(PCI_NORMAL, LIGHTGRAY);
  RemoveStatus(0x18);

  terminal_ = new MyPegTerminalWin(mClient, kTerminalId, 0x2402, terminalStore,
                                   static_cast<int>(sizeof terminalStore));
  terminal_->SetColor(PCI_NORMAL, BLACK);
  terminal_->SetColor(PCI_NTEXT, WHITE);
  terminal_->SetScrollMode(WSM_AUTOSCROLL);
  terminal_->SetPrompt(">");
  terminal_->RemoveStatus(0x442);
  terminal_->SetFont(&courier);
  Add(terminal_, false);

  keyboard_ = new KeyboardWin(this, nullptr, 0, SysPageFont(), false);
  Add(keyboard_, false);
  // The terminal was created over the whole client area; only now is the keyboard's top known, and
  // the terminal is cut to end just above it.
  PegRect area = terminal_->mReal;
  area.bottom = static_cast<SHORT>(keyboard_->mReal.top - 1);
  terminal_->Resize(area);

  char root[] = "C:\\";
  if (!SetWorkingDir(root))
    terminal_->Append("Error setting working directory.\n\n", false);
  char prompt[8];
  std::snprintf(prompt, sizeof prompt, "%s%s", "C:\\", ">");
  terminal_->SetPrompt(prompt);
  ShowPrompt();

  if (!commandTableFilled) {
    if (!AddShellCommands())
      terminal_->Append("Error: Error initializing commands.\n\n", true);
    // Set even after a failure, because the table outlives the page and another attempt would trip
    // over names already entered.
    commandTableFilled = true;
  }
}

void ShellPage::ShowPrompt() {
  terminal_->ShowPrompt(false);
  terminal_->InsertCharAtCursor(kCursorMark);
}

void ShellPage::Scroll(int direction) {
  // Two lines stay in view: 20 visible lines scroll by 18. Very small windows still move by one.
  const int step = terminal_->VisibleLines() - 2;
  terminal_->SetTopLine(terminal_->GetTopLine() + direction * (step > 0 ? step : 1));
}

void ShellPage::LineEntered(const char *text) {
  terminal_->PegTerminalWin::RemoveCharAtCursor(1);
  terminal_->Append("\n", false);
  const std::size_t length = std::strlen(text);
  // text ends in the cursor mark, so DIR_ is cut to DIR, and a length of 1 means that nothing was
  // typed.
  if (length > 1) {
    char line[kLineMax + 2];
    std::snprintf(line, sizeof line, "%.*s", static_cast<int>(length - 1), text);
    COMMAND cmd;
    if (!ParseCommand(line, &cmd))
      terminal_->Append("Invalid file name.\n", false);
    else if (cmd.command[0] != '\0')
      ExecuteCommand(&cmd, terminal_);
  }
  ShowPrompt();
}

int ShellPage::Message(const PegMessage &message) {
  if (message.type == SignalMessage(kTerminalId, PSF_TEXT_EDITDONE)) {
    LineEntered(static_cast<const char *>(message.pData));
    return 0;
  }
  if (message.type == PM_DIALOG_NOTIFY) {
    char root[] = "C:\\";
    // Undoes any CD made here, as the current folder belongs to the whole process.
    SetWorkingDir(root);
    Destroy(this);
    return 0;
  }
  if (message.type == PM_CURRENT) {
    // The keyboard takes the focus: keys of a PC keyboard then go where the
    // on-screen keys go and come back as the key user messages.
    PegWindow::Message(message);
    if (keyboard_ && keyboard_->Parent() == this)
      Presentation()->MoveFocusTree(keyboard_);
    return 0;
  }
  if (message.type != FIRST_USER_MESSAGE)
    return PegWindow::Message(message);

  const int key = static_cast<WORD>(message.data);
  switch (key) {
  case PK_CR: {
    PegMessage press(PM_KEY, terminal_);
    press.data = PK_CR;
    MessageQueue()->Push(press);
    PegMessage release(PM_KEY_RELEASE, terminal_);
    release.data = PK_CR;
    MessageQueue()->Push(release);
    break;
  }
  case PK_BACKSPACE:
    // The first call takes the cursor mark and the second the typed character. On an empty line
    // the second finds only the prompt and does nothing.
    terminal_->RemoveCharAtCursor(1);
    terminal_->RemoveCharAtCursor(1);
    terminal_->InsertCharAtCursor(kCursorMark);
    break;
  case PK_PGUP:
    Scroll(-1);
    break;
  case PK_PGDN:
    Scroll(1);
    break;
  default:
    // The line stays within what a command can take.
    if (key < 0x20 || key > 0x7E ||
        terminal_->CommandText().size() > static_cast<std::size_t>(kLineMax))
      break;
    // The new character takes the place of the mark: DI_ and R give DIR_.
    terminal_->RemoveCharAtCursor(1);
    terminal_->InsertCharAtCursor(static_cast<char>(key));
    terminal_->InsertCharAtCursor(kCursorMark);
    break;
  }
  return 0;
}
