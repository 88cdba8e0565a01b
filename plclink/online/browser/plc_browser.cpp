// The PLC browser's requests: the three modes, the command table and the
// commands that answer one text.
#include "plclink/online/browser/plc_browser.h"

#include <cstring>

#include "plclink/kernel/plc_program.h"
#include "plclink/kernel/plc_segments.h"
#include "plclink/online/browser/browser_state.h"
#include "plclink/online/link_kernel.h"
#include "plclink/online/online_services.h"
#include "plclink/online/wire_bytes.h"

// Serves the requests of a text console: PlcBrowserCommand writes the status and picks a path by
// the request's mode. A new command is copied out of the request, its first word is looked up in a
// table, and the command either writes its whole text at once or leaves a continuation in Browser
// whose first line is answered. Words the table lacks go to the target's user command. Later
// requests find only Browser to go by, so a new command resets it before the lookup, and an abort
// clears its kind.
BrowserState Browser;

namespace {

enum : std::uint16_t { kModeNew = 0, kModeNext = 1, kModeAbort = 2 };

constexpr std::uint32_t kRequestHead = 5;
constexpr std::size_t kCommandWordMax = 20;

// The command text ends at its NUL or at the request's end, whichever
// comes first; kept here with a NUL of its own.
char commandText[kBrowserTextRoom + 1];

bool Blank(char c) {
  return c == ' ' || c == '\t';
}

bool ProgramLoaded() {
  return CodeStateGet() != kCodeNoProgram;
}

// What a one-answer command does; `args` is the text behind its word.
using OneAnswer = void (*)(const char *args, BrowserText &text);

// Echoes the line as received, leading blanks and the command word included; both buffers have the
// same room, so nothing is cut.
void Reflect(const char *, BrowserText &text) {
  text.Add(commandText);
}

void ProjectId(const char *, BrowserText &text) {
  text.Add("Project-ID:  16#");
  text.Hex(ProgramLoaded() ? PlcGetProjectId() : 0);
}

void ProjectInfo(const char *, BrowserText &text) {
  const ProgramInfo &info = ProgramInfoGet();
  const struct {
    const char *label;
    const char *field;
  } lines[] = {
      {"Project Name: ", info.name},
      {"Project Title: ", info.title},
      {"Project Version: ", info.version},
      {"Project Author: ", info.author},
  };
  text.Add("Address of Structure: 16#");
  text.Hex(PlcAddress(&info));
  text.NewLine();
  text.Add("Date: ");
  text.Hex(info.date);
  // The line break comes before each label because the date line above is left open.
  for (const auto &line : lines) {
    text.NewLine();
    text.Add(line.label);
    text.AddField(line.field, kProgramInfoTextSize);
  }
  text.NewLine();
  text.Add("Project Description: ");
  text.NewLine();
  text.AddField(info.description, kProgramInfoTextSize);
  text.NewLine();
  text.Add("End of Project-info.");
}

void StartProgram(const char *, BrowserText &text) {
  if (!ProgramLoaded())
    return text.Add("no program");
  PlcSetState(kPlcRun);
  SingleCycleFlag = 0;
  text.Add("program running");
}

void StopProgram(const char *, BrowserText &text) {
  PlcSetState(kPlcStop);
  text.Add("program stopped");
}

// A reset may move the segments, as service 19 may: the HMI is shown the
// new ones.
void Reset(std::uint8_t kind, const char *done, BrowserText &text) {
  if (!ProgramLoaded())
    return text.Add("no program");
  PlcReset(kind);
  SegmentPointersPublish();
  text.Add(done);
}

void ResetWarm(const char *, BrowserText &text) {
  Reset(kResetWarm, "program reset", text);
}

void ResetCold(const char *, BrowserText &text) {
  Reset(kResetCold, "program reset cold", text);
}

void ResetOriginal(const char *, BrowserText &text) {
  Reset(kResetOriginal, "program reset original", text);
}

// Needs no loaded program: only the cold reset ahead of the load depends on one. The segment
// pointers are published after the load, so that they show what it left.
void Reload(const char *, BrowserText &text) {
  if (ProgramLoaded())
    PlcReset(kResetCold);
  BootProjectLoad(0, 0);
  SegmentPointersPublish();
  text.Add("program reload. Please logout now!");
}

// The dumps: `base` is added to both addresses.
std::uint8_t Dump(std::uint8_t kind, std::uint64_t base, const char *args) {
  // One position serves both parses, so the second number is looked for behind the first.
  std::uint32_t at = 0;
  const std::uint64_t first = base + PlcBrowserParseNumber(args, &at);
  std::uint64_t last = base + PlcBrowserParseNumber(args, &at);
  // A dump covers at least 8 bytes. With base 16#1000 and the arguments' values 16#10 and 16#12,
  // first is 16#1010 and last 16#1012, below 16#1018, so last becomes 16#1017. A last address
  // below the first is raised the same way.
  if (last < first + 8)
    last = first + 7;
  Browser.first = first;
  Browser.last = last;
  return kind;
}

// What a paged command does: it prepares its continuation and returns its
// kind; the first line follows at once.
using Paged = std::uint8_t (*)(const char *args);

// Each row sets exactly one of the two functions: NewCommand tests `paged` and otherwise calls
// `answer` without a check, so a row with neither would call null. The table is searched before
// the target's user command, so a word listed here never reaches it.
const struct Command {
  const char *word;
  OneAnswer answer;
  Paged paged;
} kCommands[] = {
    {"?", nullptr, [](const char *) -> std::uint8_t { return kBrowserHelp; }},
    {"mem", nullptr, [](const char *args) { return Dump(kBrowserMem, 0, args); }},
    {"memc", nullptr, [](const char *args) { return Dump(kBrowserMemCode, CodeMemBase(), args); }},
    {"memd", nullptr, [](const char *args) { return Dump(kBrowserMemData, DataMemBase(), args); }},
    {"reflect", Reflect, nullptr},
    {"dpt", nullptr, [](const char *) -> std::uint8_t { return kBrowserDataPointers; }},
    {"ppt", nullptr, [](const char *) -> std::uint8_t { return kBrowserPouTable; }},
    {"pid", ProjectId, nullptr},
    {"pinf", ProjectInfo, nullptr},
    {"startprg", StartProgram, nullptr},
    {"stopprg", StopProgram, nullptr},
    {"resetprg", ResetWarm, nullptr},
    {"resetprgcold", ResetCold, nullptr},
    {"resetprgorg", ResetOriginal, nullptr},
    {"reload", Reload, nullptr},
    {"getprgprop", nullptr, [](const char *) -> std::uint8_t { return kBrowserProgramProperties; }},
    {"getprgstat", nullptr, [](const char *) -> std::uint8_t { return kBrowserProgramStatus; }},
    {"filedir", BrowserFileDir, nullptr},
    {"filecopy", BrowserFileCopy, nullptr},
    {"filerename", BrowserFileRename, nullptr},
    {"filedelete", BrowserFileDelete, nullptr},
};

// A text of its own as the last line.
std::uint32_t Message(std::uint8_t *at, const char *message) {
  PlcBrowserLineHeader(at, kBrowserLastLine, 0);
  BrowserText text = BrowserLineText(at);
  text.Add(message);
  return text.Length();
}

// The target's user command on the kept command line; 0 when it handled
// nothing. Its handled mark is the continuation then.
std::uint32_t UserCommand(std::uint8_t *at, std::uint32_t call) {
  std::uint8_t mark = 0;
  // The text starts out empty, so the place behind the header holds a valid string before the
  // call.
  at[kBrowserLineHeaderSize] = 0;
  const std::uint32_t length =
      BrowserUserCommand(Browser.command, reinterpret_cast<char *>(at), 0, call, &mark);
  // Length 0 leaves the kind as it was; Next then clears it itself.
  if (length != 0)
    Browser.kind = mark;
  return length;
}

std::uint32_t NewCommand(std::uint8_t *at, const std::uint8_t *request, std::uint32_t length) {
  // A request of 5 bytes or fewer has no text; without this test the unsigned difference would
  // wrap to a huge length.
  const std::uint32_t textBytes = length > kRequestHead ? length - kRequestHead : 0;
  const std::size_t textLength =
      strnlen(reinterpret_cast<const char *>(request + kRequestHead),
              textBytes < kBrowserTextRoom ? textBytes : kBrowserTextRoom);
  std::memcpy(commandText, request + kRequestHead, textLength);
  commandText[textLength] = 0;

  const char *line = commandText;
  while (Blank(*line))
    ++line;
  // This copy skips all leading blanks, while the table lookup sees only the first 20 characters.
  // After 25 blanks the lookup finds an empty word, yet the user command still gets the real one.
  std::strncpy(Browser.command, line, kBrowserKeptCommand - 1);
  // strncpy writes no NUL when the line has 255 characters or more.
  Browser.command[kBrowserKeptCommand - 1] = 0;
  Browser.kind = kBrowserNone;
  Browser.lineAnswered = 0;

  // The word is read from the first 20 characters of the text only.
  const std::size_t window = strnlen(commandText, kCommandWordMax);
  std::size_t begin = 0;
  while (begin < window && Blank(commandText[begin]))
    ++begin;
  // For "  memd 5" begin is 2 and end is 6; `args` is then " 5", its separating blank still in
  // front.
  std::size_t end = begin;
  while (end < window && !Blank(commandText[end]))
    ++end;
  const char *args = commandText + end;
  for (const Command &command : kCommands) {
    // Lengths are compared first, so "mem" does not match "memc" and memcmp stays within the word.
    if (std::strlen(command.word) != end - begin ||
        std::memcmp(command.word, commandText + begin, end - begin) != 0)
      continue;
    if (command.paged) {
      Browser.kind = command.paged(args);
      return PlcBrowserNextLine(at, kModeNew, 0);
    }
    PlcBrowserLineHeader(at, kBrowserLastLine, 0);
    BrowserText text = BrowserLineText(at);
    command.answer(args, text);
    return text.Length();
  }
  if (const std::uint32_t length = UserCommand(at, 0))
    return length;
  return Message(at, "Keyword not found.");
}

std::uint32_t Next(std::uint8_t *at, std::uint16_t line) {
  // The kind's value alone decides: 1 to 5 and 7 to 9 are paged here, while a mark of 6, or of 10
  // and up, goes back to the user command.
  if (Browser.kind != kBrowserNone && !BrowserKindPaged(Browser.kind)) {
    if (const std::uint32_t length = UserCommand(at, line))
      return length;
    // A user command that handles nothing more ends the continuation, and the request falls
    // through to the message below.
    Browser.kind = kBrowserNone;
  }
  if (BrowserKindPaged(Browser.kind))
    return PlcBrowserNextLine(at, kModeNext, line);
  return Message(at, "Command not implemented.");
}

} // namespace

bool BrowserNextWord(const char **cursor, char *word, std::size_t size, bool *tooLong) {
  const char *p = *cursor;
  while (Blank(*p))
    ++p;
  const char *begin = p;
  while (*p && !Blank(*p))
    ++p;
  *cursor = p;
  const auto length = std::size_t(p - begin);
  *tooLong = length >= size;
  // A word that is too long also returns true, with `word` untouched, so callers must test
  // *tooLong before using it. With size 4, "abc" fits with its NUL and "abcd" is too long.
  if (length == 0 || *tooLong)
    return length != 0;
  std::memcpy(word, begin, length);
  word[length] = 0;
  return true;
}

std::uint32_t PlcBrowserCommand(std::uint8_t *answer, const std::uint8_t *request,
                                std::uint32_t length) {
  // Fields the request is too short for read as 0: under 3 bytes it counts as a new command, under
  // 5 the line is 0.
  const std::uint16_t mode = length >= 3 ? WireGet16(request + 1) : std::uint16_t{kModeNew};
  const std::uint16_t line = length >= 5 ? WireGet16(request + 3) : 0;
  WirePut16(answer, kStatusOk);
  answer[2] = 0;
  std::uint8_t *at = answer + 3;
  std::uint32_t textLengthOut;
  switch (mode) {
  case kModeNew:
    textLengthOut = NewCommand(at, request, length);
    break;
  case kModeNext:
    textLengthOut = Next(at, line);
    break;
  case kModeAbort:
    // Only an abort clears the kind here; an unknown mode leaves a running continuation as it is.
    Browser.kind = kBrowserNone;
    textLengthOut = Message(at, "Command aborted.");
    break;
  default:
    textLengthOut = Message(at, "Command not implemented.");
    break;
  }
  // The NUL is written with the text; three more zero bytes close the answer.
  std::memset(at + kBrowserLineHeaderSize + textLengthOut + 1, 0, 3);
  // "no program" has 10 characters, so the answer is 21 bytes. A text that fills its room gives
  // exactly kOnlineBufferSize.
  return textLengthOut + kBrowserAnswerFrame;
}

std::uint32_t SvcPlcBrowser(std::uint32_t length) {
  return PlcBrowserCommand(AnswerBuffer, RequestBuffer, length);
}
