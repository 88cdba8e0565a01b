// The I/O management is not built yet: no I/O is exchanged.
#include "plclink/kernel/kernel_peers.h"

void IoManagementInputs(std::uint32_t) {}
void IoManagementOutputs(std::uint32_t) {}
void IoManagementRebuild() {}
