#include "setup/launcher/access_settings.h"

#include <algorithm>

#include "host/kernel/dos_crt.h"
#include "host/kernel/profile.h"
#include "host/kernel/win32_files.h"

namespace {

constexpr const char *kAccessFile = ".\\ACCESS.INI";

} // namespace

std::string ReadAccessSetting(const char *section, const char *key) {
  if (_access(kAccessFile, 0) != 0)
    return "";
  const DWORD attributes = GetFileAttributesA(kAccessFile);
  const DWORD concealed = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & concealed) != concealed)
    SetFileAttributesA(kAccessFile, (attributes & ~FILE_ATTRIBUTE_DIRECTORY) | concealed);
  char value[256] = {};
  GetPrivateProfileStringA(section, key, "", value, sizeof value, kAccessFile);
  std::string text = value;
  std::fill(value, value + sizeof value, '\0');
  return text;
}
