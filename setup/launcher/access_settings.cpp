/*
 * Builds the file's path and reads single settings through the profile functions; both routes pass
 * through Conceal.
 */
#include "setup/launcher/access_settings.h"

#include <algorithm>

#include "host/kernel/dos_crt.h"
#include "host/kernel/profile.h"
#include "host/kernel/win32_files.h"

namespace {

constexpr const char *kAccessName = "ACCESS.INI";

void Conceal(const std::string &file) {
  const DWORD attributes = GetFileAttributesA(file.c_str());
  const DWORD concealed = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  // Writes only when one of the two attributes is missing, and keeps the others.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & concealed) != concealed)
    SetFileAttributesA(file.c_str(), (attributes & ~FILE_ATTRIBUTE_DIRECTORY) | concealed);
}

} // namespace

std::string AccessFile() {
  char folder[260] = {};
  const DWORD length = GetCurrentDirectoryA(sizeof folder, folder);
  // A result of 260 or more is the size needed, not a length, so the path then falls back to ".".
  std::string file = length > 0 && length < sizeof folder ? std::string(folder, length) : ".";
  // A root such as "C:\" already ends in a backslash.
  if (file.back() != '\\')
    file += '\\';
  file += kAccessName;
  Conceal(file);
  return file;
}

std::string ReadAccessSetting(const char *section, const char *key, const std::string &file) {
  if (_access(file.c_str(), 0) != 0)
    return "";
  Conceal(file);
  char value[256] = {};
  // Text beyond 255 characters is cut off.
  GetPrivateProfileStringA(section, key, "", value, sizeof value, file.c_str());
  std::string text = value;
  std::fill(value, value + sizeof value, '\0');
  return text;
}
