// The boot project is not built yet: nothing is loaded at start, and there
// is no project information to clear.
#include "plclink/kernel/kernel_peers.h"

void BootProjectLoad(std::int8_t, std::int8_t) {}
void ProgramInfoClear() {}
