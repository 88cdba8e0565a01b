// The simulated remote station's two parsers: a remote-data message that
// decodes encodes back to its eight bytes, and a script line that parses
// prints back as a line that parses to the same step.
#include <cstring>
#include <string>
#include <string_view>

#include "host/hw/canopen/remote_data.h"
#include "host/hw/canopen/station_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  host::RemoteData message;
  if (host::RemoteDataDecode(data, size > 8 ? 8 : unsigned(size), &message)) {
    std::uint8_t again[8];
    host::RemoteDataEncode(message, again);
    if (std::memcmp(again, data, 8) != 0)
      __builtin_trap();
  }
  host::CanStationStep step;
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  if (host::StationScriptLine(text, &step) == host::StationLine::kStep) {
    const std::string printed = std::to_string(step.atMs) + (step.data.word ? " word " : " bit ") +
                                std::to_string(step.data.buffer) + " " +
                                std::to_string(step.data.element) + " " +
                                std::to_string(step.data.value);
    host::CanStationStep again;
    if (host::StationScriptLine(printed, &again) != host::StationLine::kStep ||
        again.atMs != step.atMs || !(again.data == step.data))
      __builtin_trap();
  }
  return 0;
}
