// The serial I/O block is not built yet. This stand-in is an instance with
// a mailbox and nothing else; messages posted to it stay there.
#include <new>

#include "plclink/fieldio/sio_block.h"

FbInstance *SioBlockCreate(FbSystem *, const char *, std::uint16_t) {
  return new (std::nothrow) FbInstance{};
}

std::uint16_t SioBlockStart(FbSystem *, FbInstance *) {
  return 1;
}

void SioBlockCycle(FbSystem *, FbInstance *) {}

std::uint16_t SioBlockDestroy(FbSystem *, FbInstance *instance) {
  delete instance;
  return 1;
}
