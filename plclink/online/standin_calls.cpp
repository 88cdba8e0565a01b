#include "plclink/online/standin_calls.h"

#include <cstring>

namespace {
char Calls[4096];
std::size_t Used;
} // namespace

void StandinCallNote(const char *name) {
  std::size_t length = std::strlen(name);
  // A full log keeps its oldest calls; the tests read only short ones. Some
  // stand-ins are called every PLC cycle, so a full log costs no scan.
  if (Used + length + 2 > sizeof Calls)
    return;
  if (Used)
    Calls[Used++] = ' ';
  std::memcpy(Calls + Used, name, length + 1);
  Used += length;
}

const char *StandinCalls() {
  return Calls;
}

void StandinCallsClear() {
  Calls[0] = 0;
  Used = 0;
}
