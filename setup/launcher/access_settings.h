#pragma once
// .\ACCESS.INI, the panel's secrets (passwords). Reading a setting also gives
// the file the hidden and system attributes, so that only a superuser of the
// FTP service sees it.

#include <string>

// The setting's text ("" when the file, section or key is missing).
std::string ReadAccessSetting(const char *section, const char *key);
