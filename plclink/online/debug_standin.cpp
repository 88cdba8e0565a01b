// Breakpoints and capture points are not built yet: a breakpoint word that
// is hit resumes at once.
#include "plclink/kernel/kernel_peers.h"

void DebugReset() {}
void CapturePointsArm() {}
void CapturePointsDisarm() {}
void CapturePointHit(std::uint32_t, double, std::uint32_t, std::uint32_t) {}
