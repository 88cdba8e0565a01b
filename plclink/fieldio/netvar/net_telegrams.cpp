// The network-variable telegram and variable lists and their cyclic exchange
// with PLC memory.
#include <cstring>

#include "host/kernel/clock.h"
#include "host/kernel/memory_check.h"
#include "plclink/fieldio/netvar/net_unit.h"
#include "plclink/kernel/code_lock.h"

namespace {

struct NetLists {
  NetTelegram telegrams[kNetMaxTelegrams];
  std::uint32_t telegramCount;
  NetVariable variables[kNetMaxVariables];
  std::uint32_t variableCount;
  std::uint8_t images[kNetImageBytes]; // per telegram: its send image, then its last-sent image
  std::uint32_t imageUsed;
  bool swap;
};

NetLists lists;

std::uint32_t SwapWidth(std::uint8_t type) {
  switch (type) {
  case 3:
  case 6:
    return 2;
  case 4:
  case 7:
  case 8:
    return 4;
  default:
    return 0;
  }
}

void SwapBytes(std::uint8_t *at, std::uint32_t width) {
  for (std::uint32_t i = 0; i < width / 2; ++i) {
    std::uint8_t keep = at[i];
    at[i] = at[width - 1 - i];
    at[width - 1 - i] = keep;
  }
}

void SwapImage(const NetTelegram &t) {
  std::uint8_t *at = t.sendImage;
  for (std::uint32_t v = 0; v < t.variableCount; ++v) {
    const NetVariable &variable = lists.variables[t.firstVariable + v];
    SwapBytes(at, SwapWidth(variable.type));
    at += variable.size;
  }
}

void CountDrop(std::uint32_t NetDropCounts::*counter) {
  NetLock hold;
  ++(TheNetUnit().drops.*counter);
}

// Each variable's PLC memory is checked at every use: a download may have
// freed it since the telegram was defined. A variable whose memory is gone
// keeps its old bytes in the image.
void Gather(const NetTelegram &t) {
  std::uint8_t *at = t.sendImage;
  for (std::uint32_t v = 0; v < t.variableCount; ++v) {
    const NetVariable &variable = lists.variables[t.firstVariable + v];
    if (host::MemoryRegionCheck(variable.address, variable.size, false))
      std::memcpy(at, reinterpret_cast<const void *>(std::uintptr_t(variable.address)),
                  variable.size);
    else
      CountDrop(&NetDropCounts::unreachableVariable);
    at += variable.size;
  }
}

void Scatter(const NetTelegram &t, std::uint8_t *data) {
  for (std::uint32_t v = 0; v < t.variableCount; ++v) {
    const NetVariable &variable = lists.variables[t.firstVariable + v];
    if (lists.swap)
      SwapBytes(data, SwapWidth(variable.type));
    if (host::MemoryRegionWrite(variable.address, data, variable.size) != host::RegionCopy::kDone)
      CountDrop(&NetDropCounts::unreachableVariable);
    if (lists.swap)
      SwapBytes(data, SwapWidth(variable.type)); // a second telegram may take the same data
    data += variable.size;
  }
}

void SendStep(NetInterface *netInterface, std::uint32_t slot, std::uint32_t group) {
  const std::uint32_t now = GetTickCount();
  for (std::uint32_t i = 0; i < lists.telegramCount; ++i) {
    NetTelegram &t = lists.telegrams[i];
    if (t.slot != slot || t.group != group || !(t.flags & kNetFlagSend))
      continue;
    Gather(t);
    const bool changed = std::memcmp(t.sendImage, t.lastImage, t.byteSize) != 0;
    bool send = (t.flags & kNetFlagSendChanged) && changed;
    if (!send && (t.flags & kNetFlagSendInterval) &&
        static_cast<std::uint32_t>(now - t.lastSend) >= t.interval)
      send = true;
    if (!send)
      continue;
    if (lists.swap)
      SwapImage(t);
    const std::uint8_t replace = (t.flags & kNetFlagQueueNew) && changed ? 0 : 1;
    const bool queued =
        netInterface->sendTelegram(t.number, t.second, t.third, t.sendImage, t.byteSize, replace);
    if (lists.swap)
      SwapImage(t);
    // A telegram the queue refused stays "changed", so it goes out later.
    if (queued) {
      t.lastSend = now;
      std::memcpy(t.lastImage, t.sendImage, t.byteSize);
    }
  }
}

void ReceiveStep(NetInterface *netInterface, std::uint32_t slot) {
  static std::uint8_t buffer[kNetImageBytes]; // only the exchange's thread uses it
  std::uint32_t number, second, third, length;
  while (netInterface->receiveTelegram(&number, &second, &third, buffer, sizeof buffer, &length)) {
    bool known = false, taken = false;
    for (std::uint32_t i = 0; i < lists.telegramCount; ++i) {
      const NetTelegram &t = lists.telegrams[i];
      if (t.slot != slot || !(t.flags & kNetFlagReceive) || t.number != number)
        continue;
      known = true;
      // Only data of the defined size is scattered: a shorter telegram
      // would leave variables half old, a longer one means another layout.
      if (length != t.byteSize)
        continue;
      Scatter(t, buffer);
      taken = true;
    }
    if (!known)
      CountDrop(&NetDropCounts::unknownTelegram);
    else if (!taken)
      CountDrop(&NetDropCounts::lengthMismatch);
  }
}

} // namespace

void NetListsClear(bool swap) {
  lists.telegramCount = 0;
  lists.variableCount = 0;
  lists.imageUsed = 0;
  std::memset(lists.images, 0, sizeof lists.images);
  lists.swap = swap;
  // The running interface stays registered, so telegrams can be defined
  // on it again.
  NetRegistryClear();
  if (NetVarRunning())
    NetRegistryAdd(&TheNetUnit().udp);
}

bool NetTelegramDefine(std::int32_t slot, std::uint32_t number, std::uint32_t second, std::uint32_t,
                       std::uint32_t group, std::uint32_t flags, std::uint32_t interval) {
  if (lists.telegramCount == kNetMaxTelegrams || slot < 0 ||
      static_cast<std::uint32_t>(slot) >= kNetInterfaceSlots)
    return false;
  NetTelegram &t = lists.telegrams[lists.telegramCount++];
  t = {};
  t.slot = static_cast<std::uint32_t>(slot);
  t.number = number;
  t.second = second;
  t.group = group;
  t.flags = flags;
  t.interval = interval;
  t.lastSend = GetTickCount();
  t.firstVariable = lists.variableCount;
  t.sendImage = t.lastImage = lists.images + lists.imageUsed;
  return true;
}

bool NetVariableAdd(std::int32_t slot, std::uint32_t number, std::uint32_t address,
                    std::uint32_t size, std::uint8_t type) {
  if (lists.telegramCount == 0 || lists.variableCount == kNetMaxVariables)
    return false;
  NetTelegram &t = lists.telegrams[lists.telegramCount - 1];
  if (slot < 0 || t.slot != static_cast<std::uint32_t>(slot) || t.number != number ||
      t.firstVariable + t.variableCount != lists.variableCount)
    return false;
  const std::uint32_t base = static_cast<std::uint32_t>(t.sendImage - lists.images);
  if (size == 0 || size > kNetImageBytes || size < SwapWidth(type) ||
      base + 2 * (t.byteSize + size) > kNetImageBytes)
    return false;
  if (!host::MemoryRegionCheck(address, size, (t.flags & kNetFlagReceive) != 0))
    return false;
  lists.variables[lists.variableCount++] = {address, size, type};
  ++t.variableCount;
  t.byteSize += size;
  t.lastImage = t.sendImage + t.byteSize;
  std::memset(t.sendImage, 0, 2 * t.byteSize);
  lists.imageUsed = base + 2 * t.byteSize;
  return true;
}

void NetExchange(std::int32_t slot, std::uint32_t group) {
  if (slot < 0)
    return;
  NetInterface *netInterface = NetRegistryAt(static_cast<std::uint32_t>(slot));
  if (!netInterface)
    return;
  // PLC memory is read and written: no download may free it meanwhile.
  CodeLockReader code;
  SendStep(netInterface, static_cast<std::uint32_t>(slot), group);
  ReceiveStep(netInterface, static_cast<std::uint32_t>(slot));
  NetTransmitTelegrams();
}
