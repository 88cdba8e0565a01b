#pragma once
// Directory operations of the file layer, on DOS paths.
//
// A path of 260 characters or more fails. A path whose text after its drive
// ("C:") does not start with "\" is taken from the drive's root, so "A\B"
// and "\A\B" name the same folder.

#include <cstdint>
#include <string>
#include <vector>

// Creates the folder and every missing folder above it; true when it exists
// (as a folder) afterwards. made, when given, receives each folder the call
// created, outermost first.
bool DirCreate(const char *path, std::vector<std::string> *made = nullptr);
// Removes an empty folder.
bool DirRemove(const char *path);
// Moves a folder; a file as the old path gives false.
bool DirRename(const char *from, const char *to);

// The folders made for a file that may still fail to come: unless kept, they
// go again when this goes, innermost first, so that a refused name leaves no
// trace on the drive.
class NewFolders {
public:
  NewFolders() = default;
  NewFolders(const NewFolders &) = delete;
  NewFolders &operator=(const NewFolders &) = delete;
  ~NewFolders();

  // DirCreate, noting what it made.
  bool Create(const char *path) { return DirCreate(path, &made_); }
  void Keep() { made_.clear(); }

private:
  std::vector<std::string> made_;
};
