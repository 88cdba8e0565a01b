// The serial I/O block: messages in the tick context, the channels' rings
// and their ports.
#include "plclink/fieldio/sio/sio_block.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "plclink/fieldio/sio/sio_library.h"
#include "plclink/fieldio/sio/sio_port.h"
#include "plclink/kernel/fb_critical.h"
#include "plclink/kernel/fb_event_log.h"
#include "plclink/kernel/fb_instance.h"
#include "plclink/kernel/fb_message.h"
#include "plclink/kernel/fb_object.h"

// Gives PLC programs buffered use of four serial ports through messages. A cycle first empties the
// instance's mailbox through SioMessageHandle, then moves on waiting transmit bytes and refreshes
// the data bits of open channels. Outgoing bytes pass through a channel's transmit ring; incoming
// ones are fetched from the port only on a receive request and go back in an answer of up to eight
// bytes. The channels live in one shared block, Data, so calls that touch them must fall between
// SioBlockCreate and SioBlockDestroy.
const std::int32_t SioBaudTable[9] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, -1};

namespace {

constexpr std::uint8_t kNoOwner = 255;
constexpr std::uint8_t kDefaultTerminator = 13;
constexpr std::uint8_t kMaxBaudCode = 7;
constexpr unsigned kSendMaxBytes = 8;
constexpr unsigned kReadChunk = 255;

enum : std::uint16_t { kEventAlreadyOpen = 25000, kEventChannel = 25001 };
enum : std::uint32_t {
  kEventNumberAlreadyOpen = 1,
  kEventNumberClosed = 4,
  kEventNumberTooLong = 5,
  kEventNumberLost = 6,
  kEventNumberOption = 8,
};

SioBlockData *Data;
SioPort Ports[kSioChannels];

// The mask keeps the index inside the array, so 5 reaches channel 1. Data must not be null here.
SioChannel &Channel(int channel) {
  return Data->channels[channel & 3];
}

void Event(std::uint16_t code, int channel, std::uint16_t value, std::uint32_t number) {
  FbEventLogWrite(code, kSioInstanceType, 2, std::uint8_t(channel), value, number);
}

// Ring operations run with the tick callbacks and interrupts held off.
void RingInit(SioRing &ring) {
  FbCriticalScope critical(kFbCriticalInterrupts);
  ring.readCount = ring.writeCount = 0;
  ring.readPosition = ring.writePosition = 0;
  ring.capacity = kSioRingCapacity;
  ring.fill = 0;
}

bool RingPut(SioRing &ring, std::uint8_t byte) {
  FbCriticalScope critical(kFbCriticalInterrupts);
  // The counts run over 257 values but the positions over 256, so full and empty differ and all
  // 256 bytes are usable. With readCount 0 and writeCount 256, next is 0 and equals readCount: the
  // byte is refused.
  const std::uint16_t next = ring.writeCount == kSioRingCapacity ? 0 : ring.writeCount + 1;
  if (next == ring.readCount)
    return false;
  ring.data[ring.writePosition] = byte;
  ring.writePosition = std::uint16_t((ring.writePosition + 1) % kSioRingCapacity);
  ring.writeCount = next;
  ++ring.fill;
  return true;
}

// Copies up to count bytes from the front without taking them.
unsigned RingPeek(const SioRing &ring, std::uint8_t *out, unsigned count) {
  FbCriticalScope critical(kFbCriticalInterrupts);
  const unsigned n = std::min<unsigned>(count, ring.fill);
  for (unsigned i = 0; i < n; ++i)
    out[i] = ring.data[(ring.readPosition + i) % kSioRingCapacity];
  return n;
}

void RingDrop(SioRing &ring, unsigned count) {
  FbCriticalScope critical(kFbCriticalInterrupts);
  for (unsigned i = 0; i < count && ring.fill > 0; ++i) {
    ring.readPosition = std::uint16_t((ring.readPosition + 1) % kSioRingCapacity);
    ring.readCount = ring.readCount == kSioRingCapacity ? 0 : ring.readCount + 1;
    --ring.fill;
  }
}

bool RingGet(SioRing &ring, std::uint8_t *byte) {
  if (RingPeek(ring, byte, 1) == 0)
    return false;
  RingDrop(ring, 1);
  return true;
}

std::uint16_t RingRoom(const SioRing &ring) {
  FbCriticalScope critical(kFbCriticalInterrupts);
  return std::uint16_t(kSioRingCapacity - ring.fill);
}

void SetBits(SioChannel &channel, std::uint16_t bits, bool on) {
  channel.status = std::uint16_t(on ? channel.status | bits : channel.status & ~bits);
}

// Hands the transmit ring to the port as far as its output queue has room;
// the busy bit stays set while bytes wait.
void TransmitMove(int index) {
  SioChannel &channel = Channel(index);
  std::uint8_t bytes[kSioRingCapacity];
  // SioComWrite takes all bytes or none, so the request is cut to the room first: with 100 waiting
  // and room for 30, 30 go and 70 stay. Bytes leave the ring only once the port has taken them, so
  // a failed write can be repeated.
  const unsigned room = std::min<std::uint32_t>(SioComRoom(Ports[index & 3]), sizeof bytes);
  const unsigned count = RingPeek(channel.transmit, bytes, room);
  if (count > 0 && SioComWrite(Ports[index & 3], bytes, count) == count)
    RingDrop(channel.transmit, count);
  SetBits(channel, kSioStatusTxBusy, channel.transmit.fill != 0);
}

// The port's bytes that fit into the receive ring; the rest waits in the
// port.
void ReceiveFromPort(int index) {
  SioChannel &channel = Channel(index);
  std::uint8_t bytes[kReadChunk];
  // Asking for no more than the ring can hold is what lets the RingPut results below be ignored:
  // with 250 bytes held, at most 6 are read.
  const unsigned room = std::min<unsigned>(RingRoom(channel.receive), kReadChunk);
  const unsigned count = SioComRead(Ports[index & 3], bytes, room);
  for (unsigned i = 0; i < count; ++i)
    RingPut(channel.receive, bytes[i]);
}

// Unpacks m.d from the lowest byte up: baud code, parity, data bits, then stop code with echo in
// the top bit. 0x80080103 gives 9600 baud, odd parity, 8 data bits, one stop bit and echo. The
// channel is the low two bits of m.a, the port its whole low byte: 5 means channel 1 on COM6.
void Open(const FbMessage &m) {
  const int index = m.a & 3;
  SioChannel &channel = Channel(index);
  channel.openValue = m.c;
  channel.baudCode = std::uint8_t(m.d & 0x0F);
  channel.portIndex = std::uint8_t(m.a & 0xFF);
  channel.parityCode = std::uint8_t(m.d >> 8);
  channel.dataBits = std::uint8_t(m.d >> 16);
  channel.stopCode = std::uint8_t((m.d >> 24) & 0x7F);
  SetBits(channel, kSioStatusEcho, (m.d & 0x80000000u) != 0);
  channel.eventTarget = 0;
  channel.reserved1 = 0;
  // Code 8 would pick the table's end mark and higher ones lie outside it. The channel then stays
  // closed, though its settings are already stored.
  if (channel.baudCode > kMaxBaudCode)
    return;
  if (SioComOpen(Ports[index], std::int16_t(channel.portIndex + 1),
                 std::uint32_t(SioBaudTable[channel.baudCode]), channel.dataBits, channel.stopCode,
                 channel.parityCode, 0, 10) == 0)
    SetBits(channel, kSioStatusOpen, true);
}

// One request takes at most eight bytes, so 10 waiting bytes need two answers, of 8 and 2. A
// requester can stop at the first answer holding fewer than eight.
void Receive(const FbMessage &m) {
  const int index = m.a & 3;
  SioChannel &channel = Channel(index);
  ReceiveFromPort(index);
  std::uint8_t answer[kSendMaxBytes] = {};
  unsigned count = 0;
  // The count is tested first, so that a ninth byte is not taken from the ring and lost.
  while (count < kSendMaxBytes && RingGet(channel.receive, &answer[count])) {
    if (channel.status & kSioStatusEcho)
      SioChannelSend(index, &answer[count], 1);
    ++count;
  }
  // m.d carries the address of the mailbox for the answer; with 0 the bytes are taken but not
  // reported. An empty ring is still answered, with count 0.
  if (m.d == 0)
    return;
  FbMessage reply = m;
  reply.code = kSioReceiveAnswer;
  reply.a = std::uint16_t(index);
  reply.b = std::uint16_t(count);
  std::memcpy(&reply.c, answer, 4);
  std::memcpy(&reply.d, answer + 4, 4);
  FbMessagePost(reinterpret_cast<FbInstance *>(m.d), &reply);
}

void SetOption(const FbMessage &m) {
  SioChannel &channel = Channel(m.a);
  switch (m.b) {
  case 1:
    channel.terminator = std::uint8_t(m.c);
    break;
  case 2:
    if (m.c != 0) {
      SetBits(channel, kSioStatusEvents, true);
      SetBits(channel, kSioStatusBit7, false);
      channel.eventTarget = m.d;
    } else {
      SetBits(channel, kSioStatusEvents, false);
      channel.eventTarget = 0;
    }
    break;
  case 3:
    SetBits(channel, kSioStatusBit7, false);
    break;
  default:
    Event(kEventChannel, m.a & 3, m.b, kEventNumberOption);
    break;
  }
}

void HandleOpenChannel(const FbMessage &m) {
  const int index = m.a & 3;
  SioChannel &channel = Channel(index);
  switch (m.code) {
  case kSioSend: {
    // The payload is the eight bytes of m.c and m.d; a larger count would read past the local
    // array, so the whole message is refused.
    if (m.b > kSendMaxBytes) {
      Event(kEventChannel, index, channel.status, kEventNumberTooLong);
      break;
    }
    std::uint8_t bytes[kSendMaxBytes];
    std::memcpy(bytes, &m.c, 4);
    std::memcpy(bytes + 4, &m.d, 4);
    SioChannelSend(index, bytes, m.b);
    break;
  }
  case kSioReceiveRequest:
    Receive(m);
    break;
  case kSioClose:
    SioChannelClose(index);
    break;
  case kSioSetEcho:
    SetBits(channel, kSioStatusEcho, m.b != 0);
    break;
  case kSioSetOption:
    SetOption(m);
    break;
  case kSioSetMode:
    if (m.b <= 1) {
      SetBits(channel, kSioStatusMode, m.b == 1);
      SetBits(channel, kSioStatusBit11, false);
    }
    break;
  default:
    break;
  }
}

// Publishes the addresses of live fields, so the block data must not move or be freed before the
// objects are deleted. Addresses are passed as 32 bits.
void AddObjects(int index) {
  SioChannel &channel = Channel(index);
  const auto base = reinterpret_cast<std::uintptr_t>(&channel);
  FbObjectAdd(std::uint16_t(kSioObjectStatus + index), 2,
              std::uint32_t(base + offsetof(SioChannel, status)), nullptr);
  FbObjectAdd(std::uint16_t(kSioObjectRxFill + index), 2,
              std::uint32_t(base + offsetof(SioChannel, receive) + offsetof(SioRing, fill)),
              nullptr);
  FbObjectAdd(std::uint16_t(kSioObjectTxFill + index), 2,
              std::uint32_t(base + offsetof(SioChannel, transmit) + offsetof(SioRing, fill)),
              nullptr);
}

} // namespace

SioBlockData *SioBlockDataGet() {
  return Data;
}

void SioChannelSend(int index, const std::uint8_t *bytes, unsigned count) {
  SioChannel &channel = Channel(index);
  if (!(channel.status & kSioStatusTxBusy) && (channel.status & kSioStatusMode))
    SetBits(channel, kSioStatusBit11, false);
  // Moving first frees ring space for the new bytes. They go through the ring even when the port
  // has room, which keeps them behind those already waiting.
  TransmitMove(index);
  for (unsigned i = 0; i < count; ++i) {
    if (RingPut(channel.transmit, bytes[i])) {
      SetBits(channel, kSioStatusTxOverflow, false);
    } else if (!(channel.status & kSioStatusTxOverflow)) {
      Event(kEventChannel, index & 3, bytes[i], kEventNumberLost);
      SetBits(channel, kSioStatusTxOverflow, true);
    } else {
      SetBits(channel, kSioStatusTxOverflow, false);
    }
  }
  TransmitMove(index);
}

// Unsent and unread ring bytes are discarded. Zeroing status drops echo, mode and events along
// with the open bit, so a later open starts without them.
void SioChannelClose(int index) {
  SioChannel &channel = Channel(index);
  for (SioChannel &other : Data->channels) {
    if (other.owner == (index & 3))
      other.owner = kNoOwner;
  }
  SioComClose(Ports[index & 3]);
  channel.openValue = 0;
  channel.baudCode = 0;
  channel.portIndex = 0;
  channel.reserved0[0] = channel.reserved0[1] = 0;
  channel.parityCode = 0;
  channel.dataBits = 0;
  channel.stopCode = 0;
  channel.status = 0;
  channel.reserved1 = 0;
  channel.eventTarget = 0;
  channel.owner = kNoOwner;
  channel.terminator = kDefaultTerminator;
  RingInit(channel.transmit);
  RingInit(channel.receive);
}

// Open and reset are handled in any state; the rest needs an open channel. A second open only logs
// an event, so a channel must be closed before it can take new settings. An empty send returns
// before the open check and logs nothing.
void SioMessageHandle(const FbMessage &m) {
  const int index = m.a & 3;
  SioChannel &channel = Channel(index);
  switch (m.code) {
  case kSioOpen:
    if (channel.status & kSioStatusOpen)
      Event(kEventAlreadyOpen, index, channel.status, kEventNumberAlreadyOpen);
    else
      Open(m);
    return;
  case kSioReset:
    RingInit(channel.transmit);
    RingInit(channel.receive);
    SetBits(channel, kSioStatusTxBusy, false);
    return;
  case kSioSend:
    if (m.b == 0)
      return;
    break;
  case kSioReceiveRequest:
  case kSioClose:
  case kSioSetEcho:
  case kSioSetOption:
  case kSioSetMode:
    break;
  default:
    return;
  }
  if (!(channel.status & kSioStatusOpen)) {
    Event(kEventChannel, index, channel.status, kEventNumberClosed);
    return;
  }
  HandleOpenChannel(m);
}

FbInstance *SioBlockCreate(FbSystem *, const char *, std::uint16_t) {
  auto *instance = new (std::nothrow) FbInstance{};
  auto *data = new (std::nothrow) SioBlockData{};
  if (!instance || !data) {
    delete instance;
    delete data;
    return nullptr;
  }
  instance->userWord = std::uint32_t(reinterpret_cast<std::uintptr_t>(data));
  Data = data;
  for (int index = 0; index < kSioChannels; ++index) {
    RingInit(data->channels[index].transmit);
    RingInit(data->channels[index].receive);
    AddObjects(index);
    data->channels[index].owner = kNoOwner;
  }
  return instance;
}

// Only raises the flag here; the next cycle takes reportedState over as the state and lowers it
// again.
std::uint16_t SioBlockStart(FbSystem *, FbInstance *instance) {
  FbInstanceAcceptConfiguredState(instance);
  Data->startFlag = 1;
  Data->channels[1].owner = kNoOwner;
  return 1;
}

void SioBlockCycle(FbSystem *, FbInstance *instance) {
  if (Data->startFlag) {
    instance->state = instance->reportedState;
    Data->startFlag = 0;
  }
  FbMessage message;
  while (FbMessageGet(instance, &message))
    SioMessageHandle(message);
  for (int index = 0; index < kSioChannels; ++index) {
    SioChannel &channel = Data->channels[index];
    if (!(channel.status & kSioStatusOpen))
      continue;
    // Retries what the port had no room for earlier; without this those bytes would wait until
    // another send on the channel.
    if (channel.transmit.fill != 0)
      TransmitMove(index);
    SetBits(channel, kSioStatusTxData, channel.transmit.fill != 0);
    SetBits(channel, kSioStatusRxData, channel.receive.fill != 0);
  }
}

std::uint16_t SioBlockDestroy(FbSystem *, FbInstance *instance) {
  // The library keeps the instance pointer, so it must let go before the instance is deleted. The
  // objects are deleted before Data because they point into it.
  SioLibraryForget();
  for (int index = 0; index < kSioChannels; ++index) {
    if (Data->channels[index].status & kSioStatusOpen)
      SioChannelClose(index);
    SioComClose(Ports[index]);
    FbObjectDelete(std::uint16_t(kSioObjectStatus + index));
    FbObjectDelete(std::uint16_t(kSioObjectRxFill + index));
    FbObjectDelete(std::uint16_t(kSioObjectTxFill + index));
  }
  delete Data;
  delete instance;
  Data = nullptr;
  return 1;
}
