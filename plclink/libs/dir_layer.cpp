#include "plclink/libs/dir_layer.h"

#include <cstring>

#include "host/kernel/win32_files.h"

namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// The path with its drive kept and the rest taken from the drive's root;
// false for a missing or too long text.
bool FromRoot(const char *path, std::string &out) {
  if (!path || std::strlen(path) >= MAX_PATH)
    return false;
  const bool drive = path[0] && path[1] == ':';
  out.assign(path, drive ? 2 : 0);
  const char *rest = drive ? path + 2 : path;
  if (!IsSeparator(rest[0]))
    out += '\\';
  out += rest;
  return true;
}

bool IsFolder(const std::string &path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

bool DirCreate(const char *path, std::vector<std::string> *made) {
  std::string full;
  if (!FromRoot(path, full))
    return false;
  const std::size_t root = full.find_first_of("\\/") + 1; // the root itself exists
  for (std::size_t end = root; end <= full.size(); ++end) {
    if (end < full.size() && !IsSeparator(full[end]))
      continue;
    if (IsSeparator(full[end - 1]))
      continue; // the root, or a doubled or trailing separator
    std::string prefix = full.substr(0, end);
    DWORD attributes = GetFileAttributesA(prefix.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false; // a file is in the way
      continue;
    }
    if (!CreateDirectoryA(prefix.c_str(), nullptr))
      return false;
    if (made)
      made->push_back(prefix);
  }
  return true;
}

NewFolders::~NewFolders() {
  for (auto folder = made_.rbegin(); folder != made_.rend(); ++folder)
    RemoveDirectoryA(folder->c_str());
}

bool DirRemove(const char *path) {
  std::string full;
  return FromRoot(path, full) && RemoveDirectoryA(full.c_str());
}

bool DirRename(const char *from, const char *to) {
  std::string source, target;
  return FromRoot(from, source) && FromRoot(to, target) && IsFolder(source) &&
         MoveFileA(source.c_str(), target.c_str());
}
