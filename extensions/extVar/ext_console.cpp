/*
 * Formats a message into a fixed buffer, cutting it at 511 characters, and writes prefix, text and
 * newline in one call.
 */
#include "extensions/extVar/ext_console.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "host/kernel/console.h"

void ExtConsoleLine(const char *plugin, const char *format, ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  host::ConsoleWrite(std::string(plugin) + ": " + text + "\n");
}
