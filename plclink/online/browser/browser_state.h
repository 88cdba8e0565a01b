#pragma once
// What the PLC browser's commands and its paged output share: the
// continuation kept between requests and the writer of an answer's text.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "plclink/online/browser/browser_numbers.h"
#include "plclink/online/links/online_buffers.h"

// Continuation kinds. A kind the target's user commands set (their handled
// mark) is passed back to them.
enum BrowserKind : std::uint8_t {
  kBrowserNone = 0,
  kBrowserMem = 1,
  kBrowserMemCode = 2,
  kBrowserMemData = 3,
  kBrowserHelp = 4,
  kBrowserPouTable = 5,
  kBrowserDataPointers = 7,
  kBrowserProgramProperties = 8,
  kBrowserProgramStatus = 9,
};

inline bool BrowserKindPaged(std::uint8_t kind) {
  return (kind >= kBrowserMem && kind <= kBrowserPouTable) ||
         (kind >= kBrowserDataPointers && kind <= kBrowserProgramStatus);
}

// The command line the target's user commands get again for each line:
// without its leading blanks and tabs, cut (they read its first word only).
constexpr std::size_t kBrowserKeptCommand = 256;

struct BrowserState {
  std::uint8_t kind;
  // A dump's first and last address, its memory's base added; 64 bits, so
  // that no dump wraps past the end of the address space.
  std::uint64_t first, last;
  // The last line answered, counted past the 16 bits of the line numbers.
  std::uint64_t lineAnswered;
  char command[kBrowserKeptCommand];
};
extern BrowserState Browser;

// An answer's text: header, text and NUL, 3 bytes 0 behind the status word
// and its 0 byte.
constexpr std::uint32_t kBrowserAnswerFrame = 11;
constexpr std::uint32_t kBrowserTextRoom = kOnlineBufferSize - kBrowserAnswerFrame;

// Writes a text, always NUL-terminated, cut at its room.
class BrowserText {
public:
  BrowserText(std::uint8_t *out, std::uint32_t room)
      : out_(reinterpret_cast<char *>(out)), room_(room) {
    out_[0] = 0;
  }
  void Add(const char *text, std::size_t length) {
    const std::size_t taken = length < Room() ? length : Room();
    std::memcpy(out_ + length_, text, taken);
    length_ += std::uint32_t(taken);
    out_[length_] = 0;
  }
  void Add(const char *text) { Add(text, std::strlen(text)); }
  // A text of a fixed-size record, which may fill it without a NUL.
  void AddField(const char *text, std::size_t size) { Add(text, strnlen(text, size)); }
  void Number(std::uint32_t value, std::uint8_t bits, BrowserNumberForm form) {
    char digits[11];
    Add(digits, std::size_t(PlcBrowserFormatNumber(digits, value, bits, form) - digits));
  }
  void Hex(std::uint32_t value) { Number(value, 32, BrowserNumberForm::kHex); }
  void NewLine() { Add("\r\n", 2); }
  std::uint32_t Length() const { return length_; }
  std::uint32_t Room() const { return room_ - length_; }

private:
  char *out_;
  std::uint32_t room_;
  std::uint32_t length_ = 0;
};

// The text of a line behind its header at `at`.
inline BrowserText BrowserLineText(std::uint8_t *at) {
  return BrowserText(at + kBrowserLineHeaderSize, kBrowserTextRoom);
}

// The file commands: `args` is the command line behind the command word.
void BrowserFileDir(const char *args, BrowserText &text);
void BrowserFileCopy(const char *args, BrowserText &text);
void BrowserFileRename(const char *args, BrowserText &text);
void BrowserFileDelete(const char *args, BrowserText &text);

// The next word of `*cursor` (blanks and tabs separate words) into `word`
// (`size` bytes); *cursor moves behind it. False when there is none;
// *tooLong when it has `size` characters or more (then nothing is copied).
bool BrowserNextWord(const char **cursor, char *word, std::size_t size, bool *tooLong);
