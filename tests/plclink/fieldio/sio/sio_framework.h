#pragma once
// A framework of its own with the serial I/O block's type and its one
// instance configured, started and cycling; for the block's tests and
// benchmark.

#include "plclink/fieldio/sio/sio_block.h"
#include "plclink/kernel/fb_framework.h"

namespace siotest {

// The running instance, or null when a step failed.
inline FbInstance *SioFrameworkStart() {
  std::uint16_t type = 0, handle = 0;
  FbInstance *block = nullptr;
  if (FbSystemCreate(32, "ETS Implementation", 100, 10, 40, 0, 0) != kFbDone ||
      FbTypeRegister("FB SIO #25 [V2.04 31.07.02]", 204, SioBlockCreate, SioBlockStart,
                     SioBlockCycle, SioBlockDestroy, &type) != kFbDone ||
      FbInstanceCreate(type, "SIO #25 (Serial I/O)", kSioInstanceType, &handle) != kFbDone ||
      FbInstanceConfigure(type, handle, 1, 1, 2) != kFbDone ||
      FbInstanceCommand(type, handle, kFbCommandStart) != kFbDone ||
      FbInstanceFind(kSioInstanceType, nullptr, nullptr, &block) != kFbDone ||
      FbLoopStart(nullptr) != kFbDone)
    return nullptr;
  return block;
}

inline bool SioFrameworkStop() {
  const bool stopped = FbLoopStop() == kFbDone;
  FbLoopWaitEnded();
  return FbSystemDestroy() == kFbDone && stopped;
}

} // namespace siotest
