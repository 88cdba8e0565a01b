// The CANopen master block is not built yet. This stand-in is an instance
// with a mailbox and nothing else: messages posted to it (the start-up's
// line definitions) wait there for the real block.
#include <new>

#include "plclink/fieldio/mcm_block.h"

FbInstance *McmBlockCreate(FbSystem *, const char *, std::uint16_t) {
  return new (std::nothrow) FbInstance{};
}

std::uint16_t McmBlockStart(FbSystem *, FbInstance *) {
  return 1;
}

void McmBlockCycle(FbSystem *, FbInstance *) {}

std::uint16_t McmBlockDestroy(FbSystem *, FbInstance *instance) {
  delete instance;
  return 1;
}
