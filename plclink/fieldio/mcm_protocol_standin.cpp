// The CANopen master's command handling and protocol engine are not built
// yet: messages are dropped, received frames are only counted per line, and
// the timed work does nothing.
#include "plclink/fieldio/mcm_protocol.h"

#include <atomic>

namespace {

std::atomic<std::uint32_t> framesNoted[kMcmLines];

} // namespace

void McmCommand(FbInstance *, McmLineTable *, const FbMessage *) {}

void McmFrameDispatch(CanLine *, FbInstance *, McmLineTable *, std::uint16_t, std::uint16_t,
                      const std::uint8_t *, std::uint16_t lineIndex) {
  if (lineIndex < kMcmLines) {
    ++framesNoted[lineIndex];
  }
}

void McmSyncTimerStep(McmLineTable *, CanLine *, std::uint16_t, std::uint64_t) {}
void McmPdoStep(McmLineTable *, CanLine *, std::uint16_t, std::uint64_t) {}
void McmSdoTimeoutStep(McmLineTable *, CanLine *, std::uint16_t, std::uint64_t) {}
void McmGuardStep(FbInstance *, CanLine *, std::uint16_t) {}

std::uint32_t McmFramesNoted(std::uint16_t lineIndex) {
  return lineIndex < kMcmLines ? framesNoted[lineIndex].load() : 0;
}
