// The boot project is not built yet: nothing is loaded at start, the program
// information is kept in memory only and there is none on the drive to
// read, and a reset is only noted.
#include <cstring>

#include "plclink/kernel/kernel_peers.h"
#include "plclink/online/standin_calls.h"

namespace {
ProgramInfo Info;
} // namespace

void BootProjectLoad(std::int8_t, std::int8_t) {}

void ProgramInfoClear() {
  Info = ProgramInfo{};
}

std::uint16_t ProgramInfoSet(std::uint32_t date, const char *texts, std::uint32_t length) {
  Info.date = date;
  char *fields[] = {Info.name, Info.title, Info.version, Info.author, Info.description};
  std::uint32_t at = 0;
  for (char *field : fields) {
    std::size_t n = at < length ? strnlen(texts + at, length - at) : 0;
    std::memcpy(field, texts + at, n < 79 ? n : 79);
    field[n < 79 ? n : 79] = 0;
    at += static_cast<std::uint32_t>(n) + 1;
  }
  return 0;
}

const ProgramInfo &ProgramInfoGet() {
  return Info;
}

bool ProgramInfoLoad(ProgramInfo *) {
  StandinCallNote("ProgramInfoLoad");
  return false;
}

void PlcReset(std::uint8_t kind) {
  static const char *const kNotes[] = {"PlcReset0", "PlcReset1", "PlcReset2"};
  StandinCallNote(kind < 3 ? kNotes[kind] : "PlcReset");
}
