#pragma once
// .\ACCESS.INI, the panel's secrets (passwords). Reading a setting or
// locating the file also gives it the hidden and system attributes.

#include <string>

// .\ACCESS.INI as an absolute path, as the current folder is now: for a
// reader that must still find the file after the current folder moved (the
// shell's CD).
std::string AccessFile();

// The setting's text ("" when the file, section or key is missing).
std::string ReadAccessSetting(const char *section, const char *key,
                              const std::string &file = ".\\ACCESS.INI");
