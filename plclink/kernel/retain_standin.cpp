// The retain image is not built yet: nothing is saved or restored.
#include "plclink/kernel/retain_image.h"

void SaveRetainImage(std::uint32_t, std::uint32_t) {}
void RestoreRetainImage(std::uint32_t, std::uint32_t) {}
