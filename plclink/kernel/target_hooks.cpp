/*
 * Answers each hook with a constant or does nothing, except IoConfigApply, which passes straight
 * on to IoManagementRebuild; the arguments are ignored throughout.
 */
#include "plclink/kernel/target_hooks.h"

#include "plclink/kernel/kernel_peers.h"

int TargetNotify(std::uint32_t, std::uint32_t) {
  return 0;
}

std::uint32_t TargetStackMarker() {
  return 0;
}

void HaltedEnterHook() {}

void HaltedLeaveHook() {}

std::uint32_t IoDescriptionHook(void *) {
  return 0;
}

void TargetCodeChangedHook() {}

void TargetBreakpointsHook(std::uint8_t) {}

void TargetInit(std::uint32_t) {}

std::uint32_t TargetTraceAllowed() {
  return 1;
}

void IoConfigApply() {
  IoManagementRebuild();
}
