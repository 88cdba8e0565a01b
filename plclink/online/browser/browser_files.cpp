// The PLC browser's file commands. Names are DOS paths on the panel's
// drives (the file layer keeps every path inside its drive). A name longer
// than its limit is refused rather than cut: the cut name could be another
// file, which a copy would overwrite or a delete remove.
#include <cstring>

#include "plclink/libs/dir_search.h"
#include "plclink/libs/file_layer.h"
#include "plclink/online/browser/browser_state.h"

namespace {

// Names of at most 20 characters, a directory of at most 80.
constexpr std::size_t kNameSize = 21;
constexpr std::size_t kDirectorySize = 81;

constexpr const char *kTooLong = "Error: File name too long.";
constexpr const char *kListCut = "Error: Directory list cut, the answer is full.";

enum class Words { kAll, kMissing, kTooLong };

// The next `count` words of args into names[0..count).
Words ReadNames(const char *args, char (*names)[kNameSize], int count) {
  for (int i = 0; i < count; ++i) {
    bool tooLong = false;
    if (!BrowserNextWord(&args, names[i], kNameSize, &tooLong))
      return Words::kMissing;
    if (tooLong)
      return Words::kTooLong;
  }
  return Words::kAll;
}

// False when the command has its answer already: a name is missing or too
// long.
bool NamesRead(const char *args, char (*names)[kNameSize], int count, const char *missing,
               BrowserText &text) {
  switch (ReadNames(args, names, count)) {
  case Words::kAll:
    return true;
  case Words::kMissing:
    text.Add(missing);
    return false;
  default:
    text.Add(kTooLong);
    return false;
  }
}

} // namespace

void BrowserFileDir(const char *args, BrowserText &text) {
  char directory[kDirectorySize];
  bool tooLong = false;
  if (!BrowserNextWord(&args, directory, sizeof directory, &tooLong))
    std::strcpy(directory, ".");
  if (tooLong)
    return text.Add(kTooLong);
  const std::uint32_t search = DirOpen(directory);
  if (search == 0) {
    text.Add("Directory not found: ");
    text.Add(directory);
    return;
  }
  char name[kDirNameSize];
  bool cut = false;
  // The search is read to its end even when the answer is full: only that
  // ends it.
  while (DirReadName(search, name)) {
    const std::size_t length = std::strlen(name);
    cut = cut || length + 2 + std::strlen(kListCut) > text.Room();
    if (cut)
      continue;
    text.Add(name, length);
    text.NewLine();
  }
  if (cut)
    text.Add(kListCut);
}

void BrowserFileCopy(const char *args, BrowserText &text) {
  char names[2][kNameSize];
  if (!NamesRead(args, names, 2, "Error: Expecting source and destination file name.", text))
    return;
  std::uint32_t copied = 0;
  if (!FileCopyChecked(names[1], names[0], &copied))
    return text.Add("File copy failed");
  text.Add("File copied size ");
  text.Number(copied, 32, BrowserNumberForm::kDecimal);
}

void BrowserFileRename(const char *args, BrowserText &text) {
  char names[2][kNameSize];
  if (NamesRead(args, names, 2, "Error: Expecting old and new file name.", text))
    text.Add(FileRename(names[0], names[1]) ? "File renamed" : "File rename failed");
}

void BrowserFileDelete(const char *args, BrowserText &text) {
  char names[1][kNameSize];
  if (NamesRead(args, names, 1, "Error: Expecting file name.", text))
    text.Add(FileDelete(names[0]) ? "File deleted" : "Could not delete file");
}
