/*
 * Lists folders through numbered searches over the Win32 find calls. Opening a search already
 * fetches its first name, which waits in a shared map beside the find handle; the first read hands
 * it out and later reads fetch the next one. One mutex guards the map and is held through a whole
 * read. An entry lasts until a read finds no more names or all searches are closed.
 */
#include "plclink/libs/dir_search.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "host/kernel/win32_files.h"

namespace {

struct DirSearch {
  HANDLE find;
  std::string pending; // the first name, until the first read delivers it
  bool hasPending;
};

struct Searches {
  std::mutex lock; // PLC tasks on several threads may search
  std::map<std::uint32_t, DirSearch> open;
};

Searches &TheSearches() {
  static Searches *searches = new Searches; // searches may be read up to the very end
  return *searches;
}

std::string Delivered(const WIN32_FIND_DATAA &data) {
  std::string name = data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? "\\" : "";
  name += data.cFileName;
  // A folder name of 255 characters grows to 256 with its backslash and loses its last character.
  if (name.size() >= kDirNameSize)
    name.resize(kDirNameSize - 1);
  return name;
}

} // namespace

std::uint32_t DirOpen(const char *directory) {
  // "<directory>\*" and its terminator must fit the kernel's 260 bytes.
  if (!directory || std::strlen(directory) >= 258)
    return 0;
  std::string pattern = directory;
  // An empty text becomes "\*". The longest accepted text, 257 characters, reaches 260 bytes with
  // "\*" and the NUL.
  if (pattern.empty() || (pattern.back() != '\\' && pattern.back() != '/'))
    pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE)
    return 0;
  const auto value = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(find));
  Searches &s = TheSearches();
  std::lock_guard<std::mutex> guard(s.lock);
  s.open[value] = DirSearch{find, Delivered(data), true};
  return value;
}

bool DirReadName(std::uint32_t search, char *name) {
  Searches &s = TheSearches();
  std::lock_guard<std::mutex> guard(s.lock);
  auto it = s.open.find(search);
  if (search == 0 || !name || it == s.open.end())
    return false;
  DirSearch &found = it->second;
  std::string text;
  if (found.hasPending) {
    text = std::move(found.pending);
    found.hasPending = false;
  } else {
    WIN32_FIND_DATAA data;
    if (!FindNextFileA(found.find, &data)) {
      // Handle and entry go together under the lock, so a later read with this number fails at the
      // lookup.
      FindClose(found.find);
      s.open.erase(it);
      return false;
    }
    text = Delivered(data);
  }
  std::memcpy(name, text.c_str(), text.size() + 1);
  return true;
}

void DirCloseAll() {
  Searches &s = TheSearches();
  std::lock_guard<std::mutex> guard(s.lock);
  for (auto &entry : s.open)
    FindClose(entry.second.find);
  s.open.clear();
}

std::size_t DirOpenCount() {
  Searches &s = TheSearches();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.open.size();
}
