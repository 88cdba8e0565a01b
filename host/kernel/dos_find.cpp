/*
 * Takes a snapshot of the folder entries that match a DOS pattern and hands them out one by one.
 * Start resolves the pattern, reads and sorts the folder, and sets the caller's search only on
 * success; Next then walks the stored list under the lock.
 */
#include "host/kernel/dos_find.h"

#include <dirent.h>
#include <strings.h>

#include <algorithm>

#include "host/kernel/dos_path.h"
#include "host/kernel/dos_wildcard.h"

namespace host::dos {
namespace {

// Names that differ only in case are ordered by bytes, so A.TXT comes before a.txt on every run.
bool ByName(const FileInfo &a, const FileInfo &b) {
  int order = strcasecmp(a.name.c_str(), b.name.c_str());
  return order != 0 ? order < 0 : a.name < b.name;
}

} // namespace

DWORD Search::Start(const char *pattern, std::shared_ptr<Search> &search) {
  HostPath folder;
  std::string mask;
  if (DWORD error = ResolvePattern(pattern, folder, mask))
    return error;
  DIR *dir = opendir(folder.host.c_str());
  if (!dir)
    return ERROR_PATH_NOT_FOUND;
  auto found = std::make_shared<Search>();
  std::vector<FileInfo> &entries = found->entries_;
  while (const dirent64 *entry = readdir64(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == ".." || !IsDosName(name) || !WildcardMatch(mask, name))
      continue;
    std::string host = folder.host + "/" + name;
    struct stat64 status;
    // Follow replaces host by a link's target, so the entry carries the target's data under the
    // link's own name.
    if (Follow(folder.drive, host, status) != ERROR_SUCCESS ||
        !(S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)))
      continue; // links leading out, devices, sockets
    entries.push_back(Describe(host, status, name));
  }
  closedir(dir);
  std::sort(entries.begin(), entries.end(), ByName);

  // The dots go in after sorting, because a name such as !A would sort before them.
  if (!folder.IsRoot()) {
    std::vector<FileInfo> dots;
    struct stat64 status;
    std::string parent = folder.host + "/..";
    if (WildcardMatch(mask, "."))
      dots.push_back(Describe(folder.host, folder.status, "."));
    if (WildcardMatch(mask, "..") && stat64(parent.c_str(), &status) == 0)
      dots.push_back(Describe(parent, status, ".."));
    entries.insert(entries.begin(), dots.begin(), dots.end());
  }
  if (entries.empty())
    return ERROR_FILE_NOT_FOUND;
  search = std::move(found);
  return ERROR_SUCCESS;
}

bool Search::Next(FileInfo &info) {
  std::lock_guard<std::mutex> guard(lock_);
  // next_ stays at the end, so later calls also return false and leave info alone.
  if (next_ >= entries_.size())
    return false;
  info = entries_[next_++];
  return true;
}

} // namespace host::dos
