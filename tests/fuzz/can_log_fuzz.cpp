// Lines of a CAN frame log or script in the CAN tools' text format; a line
// that parses must print back as a frame of that format.
#include <string_view>

#include "host/hw/can/can_log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  host::CanLogLine line;
  if (host::CanLogParseLine(std::string_view(reinterpret_cast<const char *>(data), size), &line) &&
      !line.error) {
    host::CanLogLine again;
    if (!host::CanLogParseLine("(1.000000) can0 " + host::CanLogFrameText(line.frame), &again))
      __builtin_trap();
  }
  return 0;
}
