/*
 * Records a module's last error: the code goes in first, then the printf-style text, cut to 255
 * characters plus terminator.
 */
#include "setup/launcher/setup_error.h"

#include <cstdarg>
#include <cstdio>

void SetupErrorRecord(DWORD &code, char (&text)[kSetupErrorTextSize], DWORD value,
                      const char *format, ...) {
  code = value;
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
}
