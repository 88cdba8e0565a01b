/*
 * Turns DOS paths into host paths and keeps the current drive and each drive's current folder.
 * Resolve passes a path through Parse, which looks at text only, then View, which copies the
 * drive's state, and then walks down from the drive's root with FindName and Follow. One lock
 * guards the drive table; Refresh, Mapped and Current expect it to be held. It is not recursive,
 * so the functions that take it, View among them, must not be called with it held.
 */
#include "host/kernel/dos_path.h"

#include <dirent.h>
#include <strings.h>

#include <climits>
#include <cstdlib>
#include <mutex>

#include "host/kernel/machine.h"

namespace host::dos {
namespace {

constexpr int kDrives = 26;
constexpr std::size_t kMaxName = 255;

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

char Letter(int drive) {
  return static_cast<char>('A' + drive - 1);
}

// Gives an empty string when the path does not lead to an existing object.
std::string RealPath(const std::string &path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

// Expects real paths. The test of the next character keeps /srv/c2 out of the root /srv/c: the
// first 6 characters agree, but the next is 2 and not a slash.
bool Inside(const std::string &root, const std::string &path) {
  if (root == "/")
    return true;
  return path.compare(0, root.size(), root) == 0 &&
         (path.size() == root.size() || path[root.size()] == '/');
}

// The drives and their current folders. The drive map is read from the
// machine description on every use, so that a new description (tests load
// their own) takes effect at once and resets the folders of changed drives.
struct Drive {
  std::string configured;          // the folder as the description names it
  std::string real;                // its real path, "" while it does not exist
  std::vector<std::string> folder; // current folder below the root
};

struct Drives {
  std::mutex lock;
  Drive drive[kDrives];
  // 0 until a drive has been chosen.
  int current = 0;
};

Drives &TheDrives() {
  static Drives *drives = new Drives; // used by threads until the very end
  return *drives;
}

// An empty answer counts as an unmapped drive.
std::string ConfiguredRoot(int drive) {
  return Machine().Path("Drives", std::string(1, Letter(drive)));
}

// Brings one drive in line with the description; the caller holds the lock.
Drive &Refresh(Drives &d, int drive) {
  Drive &entry = d.drive[drive - 1];
  std::string configured = ConfiguredRoot(drive);
  if (configured != entry.configured) {
    entry.configured = configured;
    entry.real.clear();
    entry.folder.clear();
  }
  // Tried again on each use while the folder is missing, so a drive comes to life once its folder
  // appears. A path once found is kept until the description changes.
  if (entry.real.empty() && !configured.empty())
    entry.real = RealPath(configured);
  return entry;
}

// Says only that the description names a folder for the drive, not that the folder exists; View
// checks that. The range test must come first, since Refresh indexes the table with drive - 1.
bool Mapped(Drives &d, int drive) {
  return drive >= 1 && drive <= kDrives && !Refresh(d, drive).configured.empty();
}

// The current drive, chosen anew (C: first) when none is or it was unmapped.
int Current(Drives &d) {
  if (Mapped(d, d.current))
    return d.current;
  // Stays 0 when no drive is mapped at all, and callers have to expect that.
  d.current = 0;
  if (Mapped(d, 3))
    d.current = 3;
  for (int drive = 1; drive <= kDrives && d.current == 0; ++drive)
    if (Mapped(d, drive))
      d.current = drive;
  return d.current;
}

// What a resolution needs of the shared state, copied under the lock so that
// the file system is walked without holding it.
struct DriveView {
  int drive = 0;
  std::string root;
  std::vector<std::string> folder;
};

DWORD View(int drive, DriveView &view) {
  Drives &d = TheDrives();
  std::lock_guard<std::mutex> guard(d.lock);
  if (drive == 0)
    drive = Current(d);
  // Also catches the 0 that Current gives when there is no drive.
  if (drive < 1 || drive > kDrives)
    return ERROR_PATH_NOT_FOUND;
  const Drive &entry = Refresh(d, drive);
  if (entry.real.empty())
    return ERROR_PATH_NOT_FOUND; // unmapped, or its folder is missing
  view.drive = drive;
  view.root = entry.real;
  view.folder = entry.folder;
  return ERROR_SUCCESS;
}

// The entry of a host folder that a DOS name stands for.
bool FindName(const std::string &folder, const std::string &name, std::string &found) {
  struct stat64 status;
  // An exact name wins without reading the folder. lstat64 finds dangling links as well, which
  // Follow then refuses.
  if (lstat64((folder + "/" + name).c_str(), &status) == 0) {
    found = name;
    return true;
  }
  DIR *dir = opendir(folder.c_str());
  if (!dir)
    return false;
  bool any = false;
  while (const dirent64 *entry = readdir64(dir)) {
    std::string candidate = entry->d_name;
    // Of several names differing only in case, the smallest in byte order wins, whatever order the
    // folder is read in: with Data and DATA on disk, data finds DATA.
    if (strcasecmp(candidate.c_str(), name.c_str()) == 0 && (!any || candidate < found)) {
      found = candidate;
      any = true;
    }
  }
  closedir(dir);
  return any;
}

struct ParsedPath {
  int drive = 0; // 0: the current drive
  bool absolute = false;
  bool folderOnly = false; // ends with a separator
  std::vector<std::string> names;
};

DWORD Parse(const char *text, ParsedPath &out) {
  if (!text)
    return ERROR_INVALID_PARAMETER;
  std::string path = text;
  if (path.empty())
    return ERROR_PATH_NOT_FOUND;
  if (path.size() >= kMaxPath)
    return ERROR_FILENAME_EXCED_RANGE;
  std::size_t at = 0;
  if (path.size() >= 2 && path[1] == ':') {
    char letter = path[0];
    if (letter >= 'a' && letter <= 'z')
      letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z')
      return ERROR_INVALID_NAME;
    out.drive = letter - 'A' + 1;
    at = 2;
  } else if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    return ERROR_INVALID_NAME; // network and device names have no place here
  }
  // C:\A starts at the root, C:A at the current folder of C:.
  out.absolute = at < path.size() && IsSeparator(path[at]);
  out.folderOnly = IsSeparator(path.back());
  std::string name;
  // Runs one step past the end, so that the last name is finished by the same code as one followed
  // by a separator. Doubled separators yield empty names, which are skipped.
  for (std::size_t i = at; i <= path.size(); ++i) {
    if (i < path.size() && !IsSeparator(path[i])) {
      name += path[i];
      continue;
    }
    if (name.empty() || name == ".") {
      name.clear();
      continue;
    }
    if (name == "..") {
      if (out.names.empty() && out.absolute)
        return ERROR_ACCESS_DENIED;
      // A\..\..\B ends as the names .. and B: the first .. removes A, the second finds nothing to
      // remove and is kept for Resolve.
      if (out.names.empty() || out.names.back() == "..")
        out.names.push_back(name); // applied to the current folder later
      else
        out.names.pop_back();
    } else {
      // FAT names cannot end in dots or blanks; DOS drops them ("HMI.INI."
      // is "HMI.INI"), and a name of dots alone is no name.
      name.erase(name.find_last_not_of(". ") + 1);
      if (name.size() > kMaxName)
        return ERROR_FILENAME_EXCED_RANGE;
      // For a name of three dots find_last_not_of gives npos, npos + 1 is 0, and the name erased
      // to nothing is refused here.
      if (!IsDosName(name))
        return ERROR_INVALID_NAME;
      out.names.push_back(name);
    }
    name.clear();
  }
  return ERROR_SUCCESS;
}

} // namespace

// Without names the result is the root, as in C:\, with its separator; A and B give C:\A\B.
std::string HostPath::Dos() const {
  std::string text(1, Letter(drive));
  text += ":\\";
  for (std::size_t i = 0; i < names.size(); ++i)
    text += (i ? "\\" : "") + names[i];
  return text;
}

bool IsDosName(const std::string &name) {
  if (name.empty() || name.size() > kMaxName)
    return false;
  // Unsigned, so that bytes from 0x80 up are not negative and taken for control characters.
  for (unsigned char c : name)
    if (c < 0x20 || std::string("<>:\"|*?\\/").find(static_cast<char>(c)) != std::string::npos)
      return false;
  return true;
}

// Leaves a plain object's path alone and replaces a link's path by its real one. A link is
// accepted only if it ends inside the drive's root.
DWORD Follow(int drive, std::string &host, struct stat64 &status) {
  if (lstat64(host.c_str(), &status) != 0)
    return ERROR_FILE_NOT_FOUND;
  if (!S_ISLNK(status.st_mode))
    return ERROR_SUCCESS;
  DriveView view;
  if (View(drive, view) != ERROR_SUCCESS)
    return ERROR_PATH_NOT_FOUND;
  // realpath resolves the whole chain of links, so the test applies to the final place and not to
  // a stop on the way.
  std::string target = RealPath(host);
  if (target.empty() || !Inside(view.root, target) || stat64(target.c_str(), &status) != 0)
    return ERROR_ACCESS_DENIED;
  host = target;
  return ERROR_SUCCESS;
}

DWORD Resolve(const char *path, HostPath &out) {
  ParsedPath parsed;
  if (DWORD error = Parse(path, parsed))
    return error;
  DriveView view;
  if (DWORD error = View(parsed.drive, view))
    return error;
  // With the current folder A\B, the path ..\C gives A\C. Going above the root is refused, not
  // ignored.
  std::vector<std::string> names = parsed.absolute ? std::vector<std::string>() : view.folder;
  for (const std::string &name : parsed.names) {
    if (name != "..")
      names.push_back(name);
    else if (names.empty())
      return ERROR_ACCESS_DENIED;
    else
      names.pop_back();
  }

  out = HostPath();
  out.drive = view.drive;
  out.host = view.root;
  out.exists = stat64(view.root.c_str(), &out.status) == 0;
  if (!out.exists)
    return ERROR_PATH_NOT_FOUND;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool last = i + 1 == names.size();
    std::string found;
    out.given = names[i];
    // Only the last name may be missing, which lets callers create it; a gap earlier on is an
    // error.
    if (!FindName(out.host, names[i], found)) {
      if (!last)
        return ERROR_PATH_NOT_FOUND;
      out.host += "/" + names[i];
      out.names.push_back(names[i]);
      out.exists = false;
      out.status = {};
      return ERROR_SUCCESS;
    }
    out.host += "/" + found;
    out.names.push_back(found);
    // FindName has just seen the entry, so ERROR_FILE_NOT_FOUND here means that it vanished in
    // between.
    if (DWORD error = Follow(view.drive, out.host, out.status))
      return error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error;
    if ((!last || parsed.folderOnly) && !S_ISDIR(out.status.st_mode))
      return ERROR_PATH_NOT_FOUND;
  }
  return ERROR_SUCCESS;
}

DWORD ResolvePattern(const char *pattern, HostPath &folder, std::string &mask) {
  if (!pattern)
    return ERROR_INVALID_PARAMETER;
  std::string text = pattern;
  std::size_t cut = text.find_last_of("\\/");
  std::size_t start = cut == std::string::npos ? 0 : cut + 1;
  // In C:*.TXT the drive is cut off without a separator, so the mask starts at index 2.
  if (cut == std::string::npos && text.size() >= 2 && text[1] == ':')
    start = 2;
  mask = text.substr(start);
  if (mask.empty() || mask.size() > kMaxName)
    return ERROR_FILE_NOT_FOUND;
  // IsDosName cannot be used here, as it refuses the wildcards * and ?.
  for (char c : mask)
    if (std::string("<>:\"|\\/").find(c) != std::string::npos ||
        static_cast<unsigned char>(c) < 0x20)
      return ERROR_INVALID_NAME;
  std::string where = text.substr(0, start);
  // Parse refuses an empty path, so a bare mask searches the current folder by way of a dot.
  if (where.empty())
    where = ".";
  else if (where.size() == 2 && where[1] == ':')
    where += ".";
  if (DWORD error = Resolve(where.c_str(), folder))
    return error;
  return folder.IsFolder() ? ERROR_SUCCESS : ERROR_PATH_NOT_FOUND;
}

int CurrentDrive() {
  Drives &d = TheDrives();
  std::lock_guard<std::mutex> guard(d.lock);
  return Current(d);
}

bool SelectDrive(int drive) {
  Drives &d = TheDrives();
  std::lock_guard<std::mutex> guard(d.lock);
  if (!Mapped(d, drive))
    return false;
  d.current = drive;
  return true;
}

DWORD ChangeFolder(const char *path) {
  HostPath folder;
  if (DWORD error = Resolve(path, folder))
    return error;
  if (!folder.exists)
    return ERROR_FILE_NOT_FOUND;
  if (!folder.IsFolder())
    return ERROR_DIRECTORY;
  Drives &d = TheDrives();
  std::lock_guard<std::mutex> guard(d.lock);
  // Resolve released the lock before this one was taken, so the drive may have been unmapped
  // since.
  if (!Mapped(d, folder.drive))
    return ERROR_PATH_NOT_FOUND;
  // These are the names as found on disk, not as typed; a link keeps its own name here.
  Refresh(d, folder.drive).folder = folder.names;
  d.current = folder.drive;
  return ERROR_SUCCESS;
}

// Built from the stored names without a look at the disk, so the folder itself may be gone by now.
DWORD CurrentFolder(int drive, std::string &dos) {
  DriveView view;
  if (DWORD error = View(drive, view))
    return error;
  HostPath folder;
  folder.drive = view.drive;
  folder.names = view.folder;
  dos = folder.Dos();
  return ERROR_SUCCESS;
}

// True for the current folder and for those above it: with A\B current, A and A\B hold it and
// A\B\C does not. Only the folder's own drive is looked at.
bool HoldsCurrentFolder(const HostPath &folder) {
  DriveView view;
  if (View(folder.drive, view) != ERROR_SUCCESS || view.folder.size() < folder.names.size())
    return false;
  for (std::size_t i = 0; i < folder.names.size(); ++i)
    if (strcasecmp(view.folder[i].c_str(), folder.names[i].c_str()) != 0)
      return false;
  return true;
}

// Empty for a number out of range, an unmapped drive or a missing host folder.
std::string DriveRoot(int drive) {
  if (drive < 1 || drive > kDrives)
    return "";
  Drives &d = TheDrives();
  std::lock_guard<std::mutex> guard(d.lock);
  return Refresh(d, drive).real;
}

} // namespace host::dos
