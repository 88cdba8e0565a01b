// The network variables' server step (requests of other stations answered
// from the object dictionary) and the request blocks of PLC programs.
#include <cstring>

#include "host/kernel/memory_check.h"
#include "plclink/fieldio/netvar/net_dict.h"
#include "plclink/fieldio/netvar/net_unit.h"
#include "plclink/kernel/code_lock.h"

namespace {

constexpr std::uint32_t kNoSlot = 0xFFFFFFFF;
constexpr std::uint32_t kBlockTimeout = 200; // ms

void ServeWrite(NetInterface *netInterface, std::uint32_t tag, std::uint32_t index,
                std::uint32_t subindex, const std::uint8_t *data, std::uint32_t length,
                std::uint16_t type) {
  // Indices are 16 bits in the dictionary: a larger one is out of range, not cut.
  const bool ok = index <= 0xFFFF && subindex <= 0xFFFF && type <= 0xFF &&
                  NetDictWrite(index, subindex, kNetDictServerAttribute,
                               static_cast<std::uint8_t>(type), 0, length, data) == kNetDictOk;
  // Stands for a done write: NetAnswer takes a non-null pointer with length 1 and type 0 as
  // success and null as failure. The byte itself is not sent.
  static const std::uint8_t written = 0;
  netInterface->answer(tag, index, subindex, ok ? &written : nullptr, 1, 0);
}

void ServeRead(NetInterface *netInterface, std::uint32_t tag, std::uint32_t index,
               std::uint32_t subindex) {
  NetDictRequest entry{index, subindex, 0, 0, 0, 0, 0};
  std::uint8_t data[kNetMaxReadData];
  std::uint32_t length = 0;
  // NetDictRead has to come first, since NetDictData and the type sent below work from the entry
  // it was given.
  if (index > 0xFFFF || subindex > 0xFFFF || NetDictRead(&entry, true) != kNetDictOk ||
      NetDictData(entry, data, sizeof data, &length) != kNetDictOk) {
    netInterface->answer(tag, index, subindex, nullptr, 0, 0);
    return;
  }
  netInterface->answer(tag, index, subindex, data, length, entry.type);
}

// Sizes without a code of their own, 3 or 8 for example, all go out as 9.
std::uint8_t TypeOfSize(std::uint32_t size) {
  switch (size) {
  case 1:
    return 5;
  case 2:
    return 6;
  case 4:
    return 7;
  default:
    return 9;
  }
}

// One poll of a request block, to be called again and again: with enable at 0, 1, 1, 0 the second
// call sends the request, the third asks for its state and the fourth consumes the entry if it is
// finished. Address, tag, index and subindex must stay the same meanwhile, as the status is looked
// up by them.
BOOL RequestBlockStep(NetRequestBlock *block, bool read) {
  // The slot is looked up once and kept. An unknown name leaves it at kNoSlot, so the next call
  // tries again.
  if (block->slot == kNoSlot) {
    // The extra byte ends a name that fills its whole field.
    char name[sizeof block->interfaceName + 1] = {};
    std::memcpy(name, block->interfaceName, sizeof block->interfaceName);
    const std::int32_t slot = NetRegistrySlot(name);
    if (slot < 0)
      return FALSE;
    block->slot = static_cast<std::uint32_t>(slot);
  }
  NetInterface *netInterface = NetRegistryAt(block->slot);
  if (!netInterface)
    return FALSE;
  std::uint8_t *data = reinterpret_cast<std::uint8_t *>(std::uintptr_t(block->data));
  if (block->enable && !block->previousEnable) {
    // The data lies in PLC memory: checked now for a write, and again when a
    // read's answer is delivered.
    if (read) {
      // The check comes first, so nothing is sent when the memory is out of reach. The mark is set
      // only for this unit's own interface, whose pending table it belongs to.
      if (host::MemoryRegionCheck(block->data, block->size, true) &&
          netInterface->readRequest(block->address, block->tag, block->index, block->subindex, data,
                                    data, block->size, 0, 0, block->timeout) &&
          netInterface == &TheNetUnit().udp)
        NetMarkAnswerToPlc(block->address, block->tag, block->index, block->subindex);
    } else if (host::MemoryRegionCheck(block->data, block->size, false)) {
      netInterface->writeRequest(block->address, block->tag, block->index, block->subindex, data,
                                 block->size, TypeOfSize(block->size), 0, block->timeout);
    }
  }
  // Taken over even when the request was refused: another attempt needs enable to fall and rise
  // again.
  block->previousEnable = block->enable;
  std::uint32_t value = 0;
  block->state = netInterface->requestStatus(block->address, block->tag, block->index,
                                             block->subindex, block->enable ? FALSE : TRUE,
                                             read ? kNetKindRead : kNetKindWrite, &value, 0);
  block->value = value;
  return TRUE;
}

} // namespace

void NetServeRequests() {
  // Reference entries lead into PLC memory: no download may free it meanwhile.
  CodeLockReader code;
  for (std::uint32_t slot = 0; slot < kNetInterfaceSlots; ++slot) {
    NetInterface *netInterface = NetRegistryAt(slot);
    if (!netInterface)
      continue;
    std::uint32_t tag, index, subindex, length;
    const std::uint8_t *data;
    std::uint16_t type;
    // NetNextRequest drops the former record, so data must be used up before the next turn. The
    // call that finds nothing left also releases the last one.
    while (netInterface->nextRequest(&tag, &index, &subindex, &data, &length, &type)) {
      if (data)
        ServeWrite(netInterface, tag, index, subindex, data, length, type);
      else
        ServeRead(netInterface, tag, index, subindex);
    }
  }
}

BOOL NetReadRequestBlock(NetRequestBlock *block) {
  return RequestBlockStep(block, true);
}

BOOL NetWriteRequestBlock(NetRequestBlock *block) {
  return RequestBlockStep(block, false);
}

// The fields extra, value and spare outlast the clearing. With previousEnable at 0, the first poll
// with enable set counts as a rise.
void NetRequestBlockInit(NetRequestBlock *block) {
  const std::uint32_t extra = block->extra;
  const std::uint32_t value = block->value;
  std::uint8_t spare[sizeof block->spare];
  std::memcpy(spare, block->spare, sizeof spare);
  std::memset(block, 0, sizeof *block);
  block->slot = kNoSlot;
  block->timeout = kBlockTimeout;
  block->extra = extra;
  block->value = value;
  std::memcpy(block->spare, spare, sizeof spare);
}

// Writes 24 bytes, so record must point to at least six words.
void NetSixWordInit(std::uint32_t *record) {
  std::memset(record, 0, 6 * sizeof *record);
}
