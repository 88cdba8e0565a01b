// The serial I/O library over the serial I/O block's messages.
#include "plclink/fieldio/sio/sio_library.h"

#include <cstring>

#include "host/kernel/clock.h"
#include "plclink/fieldio/sio/sio_block.h"
#include "plclink/kernel/fb_critical.h"
#include "plclink/kernel/fb_instance.h"
#include "plclink/kernel/fb_message.h"
#include "plclink/kernel/fb_object.h"
#include "plclink/kernel/fb_system.h"
#include "plclink/libs/plc_ranges.h"

namespace {

constexpr std::uint16_t kPlcInstanceType = 53;
constexpr std::uint16_t kSioSetFlag = 25010;
constexpr unsigned kMaxText = 255;
constexpr unsigned kBytesPerSend = 8;
constexpr std::uint64_t kAnswerWait = 400; // 40 ms in framework time units

struct Link {
  FbInstance *block = nullptr;
  bool opened[kSioChannels] = {};
  std::uint16_t statusHandle[kSioChannels] = {};
};

Link TheLink;
// The private reply mailbox: an instance-shaped block whose ring the block
// posts its answers into.
FbInstance ReplyBlock;

bool LinkOpen() {
  if (TheLink.block)
    return true;
  FbInstance *block = nullptr;
  if (FbInstanceFind(kSioInstanceType, nullptr, nullptr, &block) != kFbDone || !block)
    return false;
  FbMailboxInit(&ReplyBlock);
  TheLink.block = block;
  return true;
}

bool Post(std::uint16_t code, std::uint16_t channel, std::uint16_t b, std::uint32_t c = 0,
          std::uint32_t d = 0) {
  return FbMessageSend(TheLink.block, code, channel, b, c, d) == 1;
}

// Free room in a mailbox ring, whose counts run 0..capacity.
unsigned Room(const FbInstance *instance) {
  FbCriticalScope critical;
  const FbRingHeader &ring = instance->mailbox.ring;
  constexpr unsigned kCounts = kFbMailboxCapacity + 1;
  return kFbMailboxCapacity - (ring.writeCount + kCounts - ring.readCount) % kCounts;
}

std::uint8_t BaudCode(std::int32_t baud) {
  for (std::uint8_t code = 0; SioBaudTable[code] != -1; ++code) {
    if (SioBaudTable[code] == baud)
      return code;
  }
  return 4;
}

// Posts the bytes in messages of eight; nothing is posted when the block's
// mailbox lacks room for all of them.
PlcBool Send(std::uint16_t channel, const std::uint8_t *bytes, unsigned count) {
  channel &= 3;
  if (count > kMaxText || !LinkOpen() || !TheLink.opened[channel])
    return PlcFalse;
  if (count == 0)
    return PlcTrue;
  const unsigned messages = (count + kBytesPerSend - 1) / kBytesPerSend;
  if (Room(TheLink.block) < messages)
    return PlcFalse;
  for (unsigned done = 0; done < count; done += kBytesPerSend) {
    std::uint8_t chunk[kBytesPerSend] = {};
    const unsigned n = count - done < kBytesPerSend ? count - done : kBytesPerSend;
    std::memcpy(chunk, bytes + done, n);
    std::uint32_t c, d;
    std::memcpy(&c, chunk, 4);
    std::memcpy(&d, chunk + 4, 4);
    if (!Post(kSioSend, channel, std::uint16_t(n), c, d))
      return PlcFalse;
  }
  return PlcTrue;
}

// The channel's status-word object handle, found once; a cached handle is
// checked against its index and looked up again when stale.
bool StatusHandle(std::uint16_t channel, std::uint16_t *handle) {
  const auto index = std::uint16_t(kSioObjectStatus + channel);
  std::uint16_t status;
  if (*handle != 0 && FbObjectRead(*handle, index, &status) == kFbDone)
    return true;
  return FbObjectFindHandle(index, handle) == kFbDone;
}

bool ReadStatus(std::uint16_t channel, std::uint16_t *handle, std::uint16_t *status) {
  return StatusHandle(channel, handle) &&
         FbObjectRead(*handle, std::uint16_t(kSioObjectStatus + channel), status) == kFbDone;
}

bool AnswerWait(FbMessage *answer) {
  const std::uint64_t start = FbSystemTime();
  while (FbSystemTime() - start <= kAnswerWait) {
    while (FbMessageGet(&ReplyBlock, answer)) {
      if (answer->code == kSioReceiveAnswer)
        return true;
    }
    Sleep(0);
  }
  return false;
}

// Collects what the block has received, up to 255 bytes; -1 when no answer
// came.
int Collect(std::uint16_t channel, std::uint8_t *buffer) {
  unsigned count = 0;
  for (;;) {
    if (!Post(kSioReceiveRequest, channel, 0, 0,
              std::uint32_t(reinterpret_cast<std::uintptr_t>(&ReplyBlock))))
      return count == 0 ? -1 : int(count);
    FbMessage answer;
    if (!AnswerWait(&answer))
      return count == 0 ? -1 : int(count);
    const unsigned n = answer.b > kBytesPerSend ? kBytesPerSend : answer.b;
    std::uint8_t bytes[kBytesPerSend];
    std::memcpy(bytes, &answer.c, 4);
    std::memcpy(bytes + 4, &answer.d, 4);
    std::memcpy(buffer + count, bytes, n);
    count += n;
    // Ask again only while a whole answer still fits.
    if (n < kBytesPerSend || kMaxText - count < kBytesPerSend)
      return int(count);
  }
}

// What SIORX and SIORXBIN share: the status handle cached in the record,
// the receive buffer cleared and filled, the count and status outputs. Gives
// the count received, or -1 when the other outputs are to stay as they are.
// A record lies at any alignment, so its handle is worked on in a copy.
template <class Record> int Receive(Record *record) {
  if (!PlcRecordWritable(record))
    return -1;
  const std::uint16_t channel = record->channel & 3;
  if (!LinkOpen() || !TheLink.opened[channel])
    return -1;
  std::uint16_t handle = record->statusHandle;
  const bool found = StatusHandle(channel, &handle);
  record->statusHandle = handle;
  if (!found)
    return -1;
  std::memset(record->buffer, 0, sizeof record->buffer);
  const int count = Collect(channel, reinterpret_cast<std::uint8_t *>(record->buffer));
  if (count < 0)
    return -1;
  record->count = std::uint16_t(count);
  std::uint16_t status = 0;
  const bool read = ReadStatus(channel, &handle, &status);
  record->statusHandle = handle;
  if (read)
    record->status = status;
  return count;
}

} // namespace

PLC_ENTRY PlcBool SIOINIT(std::uint16_t channel, std::int32_t baud, std::uint16_t parity,
                          std::uint16_t dataBits, std::uint16_t stopBits, PlcBool echo) {
  channel &= 3;
  if (!LinkOpen())
    return PlcFalse;
  std::uint32_t d = BaudCode(baud) | std::uint32_t(parity & 0xFF) << 8 |
                    std::uint32_t(dataBits & 0xFF) << 16 | std::uint32_t(stopBits & 0x7F) << 24;
  if (echo == 1)
    d |= 0x80000000u;
  if (!Post(kSioOpen, channel, 0, 0, d))
    return PlcFalse;
  TheLink.opened[channel] = true;
  return PlcTrue;
}

PLC_ENTRY std::int16_t SIOCMD(std::uint16_t channel, std::uint16_t command, PlcBool flag,
                              std::int32_t subCommand, std::uint8_t character) {
  channel &= 3;
  if (!LinkOpen())
    return 0;
  switch (command) {
  case 0:
    return Post(kSioReset, channel, 0);
  case 1:
    return Post(kSioSetEcho, channel, flag);
  case 2: {
    std::uint16_t status = 0;
    return ReadStatus(channel, &TheLink.statusHandle[channel], &status) ? std::int16_t(status) : 0;
  }
  case 3:
    TheLink.opened[channel] = false;
    return Post(kSioClose, channel, 0);
  case 4:
    switch (subCommand) {
    case 1:
      return Post(kSioSetOption, channel, 1, character);
    case 2: {
      FbInstance *plc = nullptr;
      if (flag)
        FbInstanceFind(kPlcInstanceType, nullptr, nullptr, &plc);
      return Post(kSioSetOption, channel, 2, flag,
                  std::uint32_t(reinterpret_cast<std::uintptr_t>(flag ? plc : nullptr)));
    }
    case 3:
      return Post(kSioSetOption, channel, 3);
    default:
      return 0;
    }
  case 5:
    return Post(kSioSetFlag, channel, flag);
  case 6:
    return Post(kSioSetMode, channel, flag);
  default:
    return 0;
  }
}

PLC_ENTRY PlcBool SIOTX(std::uint16_t channel, const char *text) {
  if (text == nullptr) // no text sends nothing, as an empty one does
    return Send(channel, nullptr, 0);
  const auto copy = PlcText(text);
  if (!copy)
    return PlcFalse;
  return Send(channel, reinterpret_cast<const std::uint8_t *>(copy->data()),
              unsigned(copy->size()));
}

PLC_ENTRY PlcBool SIOTXBIN(std::uint16_t channel, const std::uint8_t *bytes, std::uint16_t count) {
  if (!PlcRangeReadable(bytes, count))
    return PlcFalse;
  return Send(channel, bytes, count);
}

PLC_ENTRY void SIORX(SioRxRecord *record) {
  const int count = Receive(record);
  if (count < 0)
    return;
  std::memcpy(record->text, record->buffer, sizeof record->buffer);
  record->text[count] = '\0';
}

PLC_ENTRY void SIORXBIN(SioRxBinRecord *record) {
  const int count = Receive(record);
  if (count > 0)
    std::memcpy(record->bytes, record->buffer, std::size_t(count));
}

PLC_ENTRY std::uint8_t SIORXinit(SioRxRecord *record, std::uint8_t flag) {
  PlcRecordClear(record);
  return flag;
}

PLC_ENTRY std::uint8_t SIORXBINinit(SioRxBinRecord *record, std::uint8_t flag) {
  PlcRecordClear(record);
  return flag;
}

void SioCloseAll() {
  if (!TheLink.block)
    return;
  for (std::uint16_t channel = 0; channel < kSioChannels; ++channel) {
    if (TheLink.opened[channel])
      Post(kSioClose, channel, 0);
  }
  SioLibraryForget();
}

void SioLibraryForget() {
  if (TheLink.block)
    FbMailboxRelease(&ReplyBlock);
  TheLink = Link{};
}
