// Channels are not served yet: the table exists, but no block is ever
// defined, so every channel stays undefined.
#include "plclink/driver/block_channels.h"

#include <new>

#include "plclink/driver/request_packs.h"

namespace {

constexpr std::int16_t kNothingDefined = -17;

struct BlockChannel {
  std::uint16_t firstPack = 0xFFFF;
  std::uint16_t secondPack = 0xFFFF;
};

BlockChannel *ChannelTable;

} // namespace

bool DrvChannelsCreate(std::uint32_t count) {
  DrvChannelsRelease();
  if (count == 0)
    return true;
  ChannelTable = new (std::nothrow) BlockChannel[count];
  return ChannelTable != nullptr;
}

void DrvChannelsRelease() {
  delete[] ChannelTable;
  ChannelTable = nullptr;
}

std::int16_t DrvDefineBlockRead(std::uint32_t, VarDescriptor *, std::uint16_t, std::uint32_t) {
  return 0;
}

std::int16_t DrvDefineBlockWrite(std::uint32_t, VarDescriptor *, std::uint16_t) {
  return 0;
}

std::int16_t DrvStartBlockTransfer(std::uint32_t) {
  return kNothingDefined;
}

std::int16_t DrvReadBlockData(std::uint32_t, std::uint8_t *, std::uint32_t, std::uint32_t) {
  return 0;
}

std::int16_t DrvPollBlockTransfer(std::uint32_t) {
  return kResultNotInUse;
}

std::int16_t DrvGetBlockWriteResult(std::uint32_t, double *values, std::uint16_t) {
  return values ? kNothingDefined : kResultNullPointer;
}

std::uint16_t DrvRestartBlockTransfer(std::uint32_t) {
  return 0;
}

std::int16_t DrvCompleteBlockTransfer(std::uint32_t) {
  return kResultNotInUse;
}
