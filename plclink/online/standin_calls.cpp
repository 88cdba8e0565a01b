#include "plclink/online/standin_calls.h"

#include <cstring>

namespace {
char Calls[4096];
} // namespace

void StandinCallNote(const char *name) {
  std::size_t used = std::strlen(Calls);
  std::size_t length = std::strlen(name);
  // A full log keeps its oldest calls; the tests read only short ones.
  if (used + length + 2 > sizeof Calls)
    return;
  if (used)
    Calls[used++] = ' ';
  std::memcpy(Calls + used, name, length + 1);
}

const char *StandinCalls() {
  return Calls;
}

void StandinCallsClear() {
  Calls[0] = 0;
}
