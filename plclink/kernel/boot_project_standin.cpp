// The boot project is not built yet: nothing is loaded at start, there is
// no project information to clear, and a reset is only noted.
#include "plclink/kernel/kernel_peers.h"
#include "plclink/online/standin_calls.h"

void BootProjectLoad(std::int8_t, std::int8_t) {}
void ProgramInfoClear() {}

void PlcReset(std::uint8_t kind) {
  static const char *const kNotes[] = {"PlcReset0", "PlcReset1", "PlcReset2"};
  StandinCallNote(kind < 3 ? kNotes[kind] : "PlcReset");
}
