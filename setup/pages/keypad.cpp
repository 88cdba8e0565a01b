/*
 * Builds a keyboard dialog that works in one of two ways. With a target window, keys are queued to
 * it as messages and no text is kept here. Without one, they edit the line shown_, which ends in
 * the cursor mark. Message sorts clicks and physical keys, and both end in the same editing
 * methods. Plain text reaches the caller's buffer only in Confirm, but a password is edited there
 * letter by letter, since shown_ then holds nothing but asterisks.
 */
#include "setup/pages/keypad.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr WORD kKeyStyle = AF_ENABLED | TT_COPY | FF_RECESSED;
constexpr WORD kRepeatKeyStyle = kKeyStyle | BF_REPEAT;
constexpr WORD kPromptStyle = TT_COPY | TJ_LEFT | FF_RECESSED;
// The line takes no input.
constexpr WORD kNoInput = PSF_CURRENT | PSF_SELECTABLE | PSF_ACCEPTS_FOCUS | PSF_TAB_STOP;
constexpr WORD kPromptId = 5;

// Key ids; every character key has the same one.
enum : WORD {
  kClearKey = 1,
  kShiftKey = 2,
  kCharacterKey = 3,
  kBackspaceKey = 4,
  kDownKey = 6,
  kUpKey = 7,
};

// The shown line: at most this many characters, the last one the cursor
// mark.
constexpr std::size_t kLineMax = 100;
constexpr char kCursor = '_';

// The characters of the keys, each pair shifted then unshifted: rows 1 to
// 4, then the space bar. There is no slash key: the backslash key gives the
// question mark shifted.
constexpr char kPairs[] = "!1@2#3$4%5^6&7*8(9)0_-+="
                          "QqWwEeRrTtYyUuIiOoPp{[}]"
                          "AaSsDdFfGgHhJjKkLl:;\"'"
                          "ZzXxCcVvBbNnMm<,>.?\\"
                          "  ";
// The four rows hold 45 keys and the space bar is the last pair.
constexpr int kPairCount = 46;
static_assert(sizeof kPairs - 1 == 2 * kPairCount, "46 pairs");

// Pair 1 occupies indexes 2 and 3: '@' shifted, '2' unshifted.
char Shifted(int pair) {
  return kPairs[2 * pair];
}
char Unshifted(int pair) {
  return kPairs[2 * pair + 1];
}

// The pairs of each row of character keys.
struct KeyRow {
  int first;
  int count;
};
// Each first is the sum of the counts before it, so a key added to kPairs moves all later rows.
// The space pair belongs to no row; its key is made with the bottom row.
constexpr KeyRow kRows[4] = {{0, 12}, {12, 12}, {24, 11}, {35, 10}};

// A typed '/' is not found here and so goes to the dialog instead of the text.
bool IsKeyCharacter(SHORT key) {
  for (int pair = 0; pair < kPairCount; ++pair)
    if (key == Unshifted(pair) || key == Shifted(pair))
      return true;
  return false;
}

} // namespace

void SetRect(PegRect &r, int x, int y, int w, int h) {
  // Corners are inclusive: x = 10 and w = 5 end at 14.
  r.Set(x, y, x + w - 1, y + h - 1);
}

// The key that last received PM_CURRENT, shared by all keyboards.
PegThing *KeypadButton::current = nullptr;

// A key keeps its own copy of its caption, which Shift changes.
KeypadButton::KeypadButton(const PegRect &rect, const char *text, WORD id, WORD style)
    : PegTextButton(rect, text, id, static_cast<WORD>(style | TT_COPY)) {}

KeypadButton::KeypadButton(const PegRect &rect, char ch, WORD id, WORD style)
    : KeypadButton(rect, std::string(1, ch).c_str(), id, style) {}

// Keys go with their keyboard: a later keyboard never finds one of them.
KeypadButton::~KeypadButton() {
  if (current == this)
    current = nullptr;
}

int KeypadButton::Message(const PegMessage &message) {
  switch (message.type) {
  case PM_CURRENT:
    current = this;
    break;
  case PM_KEY:
    // Typed text belongs to the keyboard, not to a click of this key.
    if (message.data == ' ' || message.data == PK_CR)
      return Parent() ? Parent()->Message(message) : 0;
    break;
  default:
    break;
  }
  return PegTextButton::Message(message);
}

void KeypadButton::DrawFocusIndicator(bool on) {
  // Nothing to do for off: EraseFocusIndicator puts the normal colours back.
  if (!on)
    return;
  SetColor(PCI_NORMAL, BLUE);
  SetColor(PCI_NTEXT, WHITE);
  Redraw();
}

void KeypadButton::EraseFocusIndicator() {
  SetColor(PCI_NORMAL, LIGHTGRAY);
  SetColor(PCI_NTEXT, BLACK);
  Redraw();
}

KeyboardWin::KeyboardWin(PegThing *target, char *text, int maxLen, const PegFont *font,
                         bool password)
    : PegDialog(Screen()->Rect(), nullptr, nullptr, FF_RAISED), text_(target ? nullptr : text),
      target_(target), maxLen_(maxLen), password_(password) {
  SetColor(PCI_NORMAL, DARKGRAY);
  const int left = mClient.left;
  const int width = mClient.right - mClient.left;
  // Twelve keys need eleven gaps of 3 and margins at both sides, 38 in all. A width of 638 gives
  // keys of 50, and the first row ends 636 from the left.
  const int w = (width - 38) / 12;

  int y = mClient.top + 3;
  if (!target_) {
    // The length is bounded by maxLen_, so a buffer without a terminator is not read past its end.
    if (text_ && maxLen_ > 0)
      shown_.assign(text_, strnlen(text_, std::min<std::size_t>(maxLen_, kLineMax)));
    // Leaves room for the cursor mark: a text of 150 is first cut to 100, then to 99.
    if (shown_.size() > kLineMax - 1)
      shown_.resize(kLineMax - 1);
    if (password_)
      shown_.assign(shown_.size(), '*');
    shown_ += kCursor;
    prompt_ = new PegPrompt(left + w, mClient.top + 3, width - 2 * w + 1, shown_.c_str(), kPromptId,
                            kPromptStyle, font);
    prompt_->RemoveStatus(kNoInput);
    Add(prompt_, false);
    y = prompt_->mReal.bottom + 3;
  }

  // The third row is set in by half a key. The fourth starts a whole key and gap further right,
  // which frees the first column for "Up".
  const int rowLeft[4] = {left + 3, left + 3, left + 3 + w / 2, left + w + 6};
  PegRect r;
  for (int row = 0; row < 4; ++row) {
    int x = rowLeft[row];
    for (int pair = kRows[row].first; pair < kRows[row].first + kRows[row].count; ++pair) {
      SetRect(r, x, y, w, w);
      auto *key = new KeypadButton(r, Unshifted(pair), kCharacterKey, kKeyStyle);
      Add(key, false);
      // Takes the focus when no key of this keyboard had it.
      if (!firstKey_)
        firstKey_ = key;
      x += w + 3;
    }
    if (row == 3 && target_) {
      SetRect(r, x, y, w, w);
      Add(new KeypadButton(r, "Dn", kDownKey, kRepeatKeyStyle), false);
      SetRect(r, left + 3, y, w, w);
      Add(new KeypadButton(r, "Up", kUpKey, kRepeatKeyStyle), false);
    }
    y += w + 3;
  }

  struct BottomKey {
    const char *text;
    WORD id;
    WORD style;
  } const bottom[] = {
      {"Shift", kShiftKey, kKeyStyle},
      {"BS", kBackspaceKey, kRepeatKeyStyle},
      {"Clear", kClearKey, kKeyStyle},
      {" ", kCharacterKey, kKeyStyle},
      {target_ ? "Close" : "Cancel", IDB_CANCEL, kKeyStyle},
      {target_ ? "Enter" : "OK", IDB_OK, kKeyStyle},
  };
  int x = left + 3;
  for (const BottomKey &b : bottom) {
    SetRect(r, x, y, 2 * w, w);
    auto *key = new KeypadButton(r, b.text, b.id, b.style);
    if (b.id == IDB_OK)
      key->AddStatus(PSF_DEFAULT);
    Add(key, false);
    x += 2 * w + 3;
  }

  // As tall as the keys, standing on the bottom of the screen.
  const int frame = ((mReal.bottom - mReal.top) - (mClient.bottom - mClient.top)) / 2;
  // Here r still holds the last bottom key, so the dialog ends 3 below it plus its frame. The
  // shift then puts its lower edge at the screen height less 2, for example 478 of 480.
  PegRect area = mReal;
  area.bottom = static_cast<SHORT>(r.bottom + 3 + frame);
  Resize(area);
  area.Shift(0, Screen()->GetYRes() - 2 - area.bottom);
  Resize(area);
}

int KeyboardWin::Message(const PegMessage &message) {
  if (message.type == PM_LBUTTONDOWN) {
    // On the background: back to the key that had the focus.
    PegThing *key = KeypadButton::current;
    // The ancestor check matters because current is shared and may name a key of another keyboard.
    Presentation()->MoveFocusTree(key && IsAncestorOf(key) ? key : firstKey_);
    return 0;
  }
  if (message.type == PM_KEY)
    return KeyPressed(message);
  // A signal's type is FIRST_SIGNAL + 16 * id + signal. The remainder picks out clicks, and
  // Clicked divides to get the id back: an offset of 64 + PSF_CLICKED is key 4, backspace.
  if (message.type >= FIRST_SIGNAL && message.type < FIRST_USER_MESSAGE &&
      (message.type - FIRST_SIGNAL) % 16 == PSF_CLICKED)
    return Clicked(message);
  return PegDialog::Message(message);
}

int KeyboardWin::KeyPressed(const PegMessage &message) {
  const SHORT key = message.data;
  switch (key) {
  case PK_DELETE:
  case PK_BACKSPACE:
    RemoveLetter();
    return 0;
  case PK_PGUP:
  case PK_PGDN:
    SendToTarget(key);
    return PegDialog::Message(message);
  default:
    break;
  }
  if (IsKeyCharacter(key)) {
    AddLetter(static_cast<char>(key));
    return 0;
  }
  return PegDialog::Message(message);
}

int KeyboardWin::Clicked(const PegMessage &message) {
  const WORD id = static_cast<WORD>((message.type - FIRST_SIGNAL) / 16);
  switch (id) {
  case kCharacterKey:
    // The letter is read from the caption, so Shift needs to change nothing but captions.
    if (const auto *key = dynamic_cast<const PegTextThing *>(message.source))
      if (const char *caption = key->DataGet(); caption && *caption)
        AddLetter(caption[0]);
    return 0;
  case kBackspaceKey:
    RemoveLetter();
    return 0;
  case kClearKey:
    Clear();
    return 0;
  case kShiftKey:
    ToggleShift();
    return 0;
  case kDownKey:
  case kUpKey:
    if (target_)
      SendToTarget(id == kDownKey ? PK_PGDN : PK_PGUP);
    return 0;
  case IDB_OK:
    if (target_)
      SendToTarget(PK_CR);
    else
      Confirm();
    return 0;
  default:
    // Cancel arrives here and is left to the dialog.
    return PegDialog::Message(message);
  }
}

// Callers must have checked that text_ is not null.
int KeyboardWin::BufferLength() const {
  return static_cast<int>(strnlen(text_, static_cast<std::size_t>(maxLen_)));
}

void KeyboardWin::AddLetter(char ch) {
  if (target_) {
    SendToTarget(static_cast<SHORT>(static_cast<unsigned char>(ch)));
    return;
  }
  // The count includes the cursor mark, so the line takes 99 letters.
  if (shown_.size() >= kLineMax)
    return;
  if (password_) {
    // The buffer keeps its terminator: a full buffer takes nothing more.
    if (!text_ || maxLen_ < 1)
      return;
    const int length = BufferLength();
    if (length >= maxLen_ - 1)
      return;
    text_[length] = ch;
    text_[length + 1] = '\0';
  }
  // The letter replaces the cursor mark and a new mark follows: "ab_" and 'c' give "abc_". For a
  // password the letter is masked before the line is drawn.
  shown_.back() = ch;
  if (password_)
    shown_.assign(shown_.size(), '*');
  shown_ += kCursor;
  ShowText();
}

void KeyboardWin::RemoveLetter() {
  if (target_) {
    SendToTarget(PK_BACKSPACE);
    return;
  }
  if (shown_.size() <= 1)
    return;
  if (password_ && text_ && maxLen_ > 0)
    if (const int length = BufferLength(); length > 0)
      text_[length - 1] = '\0';
  // Removes the character before the cursor mark: "abc_" becomes "ab_". A line of one character is
  // the mark alone and was turned away above.
  shown_.erase(shown_.size() - 2, 1);
  ShowText();
}

void KeyboardWin::Clear() {
  if (target_)
    return;
  if (password_ && text_ && maxLen_ > 0)
    text_[0] = '\0';
  shown_.assign(1, kCursor);
  ShowText();
}

void KeyboardWin::Confirm() {
  // Without a buffer there is nothing to confirm into.
  if (!text_ || maxLen_ < 1) {
    EndDialog(IDB_CANCEL);
    return;
  }
  // A password is already in the buffer; copying the line would overwrite it with asterisks.
  if (!password_) {
    // The line without its cursor mark, cut to what the buffer holds.
    std::memset(text_, 0, static_cast<std::size_t>(maxLen_));
    // The count n includes the cursor mark, which the terminator then replaces: "abc_" in a buffer
    // of 10 gives n = 4 and "abc". In a buffer of 3 the text becomes "ab".
    const std::size_t n = std::min<std::size_t>(maxLen_, shown_.size());
    std::memcpy(text_, shown_.data(), n);
    text_[n - 1] = '\0';
  }
  EndDialog(IDB_OK);
}

void KeyboardWin::ToggleShift() {
  for (PegThing *child = First(); child; child = child->Next()) {
    auto *key = dynamic_cast<KeypadButton *>(child);
    const char *caption = key ? key->DataGet() : nullptr;
    // Captions longer than one character, such as "BS" or "Up", name functions and stay as they
    // are.
    if (!caption || std::strlen(caption) != 1)
      continue;
    for (int pair = 0; pair < kPairCount; ++pair) {
      const char from = shifted_ ? Shifted(pair) : Unshifted(pair);
      if (caption[0] == from) {
        const char to[2] = {shifted_ ? Unshifted(pair) : Shifted(pair), '\0'};
        key->DataSet(to);
        break;
      }
    }
  }
  Invalidate();
  Draw();
  // Flipped last, because the loop translates from the old state.
  shifted_ = !shifted_;
}

void KeyboardWin::SendToTarget(SHORT key) {
  // The message is queued, so the target handles it later, not within this call.
  PegMessage message(FIRST_USER_MESSAGE, target_);
  message.data = key;
  MessageQueue()->Push(message);
}

void KeyboardWin::ShowText() {
  // There is a prompt only without a target; the editing methods return before this when there is
  // one.
  prompt_->DataSet(shown_.c_str());
  prompt_->Invalidate();
  prompt_->Draw();
}
