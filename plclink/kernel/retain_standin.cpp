// The retain image is not built yet: nothing is saved.
#include "plclink/kernel/kernel_peers.h"

void SaveRetainImage(std::uint32_t, std::uint32_t) {}
