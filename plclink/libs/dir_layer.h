#pragma once
// Directory operations of the file layer, on DOS paths.
//
// A path of 260 characters or more fails. A path whose text after its drive
// ("C:") does not start with "\" is taken from the drive's root, so "A\B"
// and "\A\B" name the same folder.

#include <cstdint>

// Creates the folder and every missing folder above it; true when it exists
// (as a folder) afterwards.
bool DirCreate(const char *path);
// Removes an empty folder.
bool DirRemove(const char *path);
// Moves a folder; a file as the old path gives false.
bool DirRename(const char *from, const char *to);
