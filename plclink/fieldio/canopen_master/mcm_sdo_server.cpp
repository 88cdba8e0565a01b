// The SDO server of the master's own node, channels 0 and 1: expedited
// requests served by the PLC program's SDO tasks through object 24131, and
// segmented transfers in and out of the PLC block's buffers.
#include <cstring>

#include "plclink/fieldio/canopen_master/mcm_messages.h"
#include "plclink/fieldio/canopen_master/mcm_protocol.h"
#include "plclink/fieldio/canopen_master/mcm_support.h"
#include "plclink/kernel/fb_internal.h"
#include "plclink/kernel/fb_object.h"
#include "plclink/kernel/plc_memories.h"
#include "plclink/kernel/task_slots.h"

namespace {

// The state lives in the own node's record and so outlasts a frame. Upload and download span many
// frames, while the expedited handlers return the channel to idle before they end.
enum : std::uint16_t {
  kChannelIdle = 0,
  kChannelExpedited = 1,
  kChannelUpload = 2,
  kChannelDownload = 3,
};

constexpr std::uint8_t kInitiateSegmentedDownload = 0x21;
constexpr std::uint8_t kDownload4 = 0x23;
constexpr std::uint8_t kDownload2 = 0x2B;
constexpr std::uint8_t kDownload1 = 0x2F;
constexpr std::uint8_t kInitiateUpload = 0x40;
constexpr std::uint8_t kAbort = 0x80;
constexpr std::uint8_t kToggle = 0x10;
constexpr std::uint8_t kLastSegment = 0x01;

constexpr std::uint32_t kAbortNoObject = 0x06020000;
constexpr std::uint32_t kAbortGeneral = 0x08000000;
constexpr std::uint32_t kAbortToggle = 0x05030000;
// The result a request gets while no program is loaded.
constexpr std::uint16_t kResultNoProgram = 17;

// A PLC block buffer: u32 capacity, u32 length, u16 flag, then the data.
constexpr std::uint16_t kBufferHeader = 10;

// A view of a buffer in an object's memory, read and written through memcpy so that no alignment
// is needed. Capacity() is only what the header claims, while room follows from the object's size,
// so copies are bounded by the smaller. The accessors do not test base; callers must do so first.
struct Buffer {
  std::uint8_t *base = nullptr;
  std::uint32_t room = 0; // data bytes the object really holds

  std::uint32_t Field(int offset) const {
    std::uint32_t v = 0;
    std::memcpy(&v, base + offset, 4);
    return v;
  }
  std::uint32_t Capacity() const { return Field(0); }
  std::uint32_t Length() const { return Field(4); }
  // 1 marks complete data: a segmented download clears it at the start and sets it with the last
  // segment, and an upload is refused unless it is 1.
  std::uint16_t Flag() const {
    std::uint16_t v = 0;
    std::memcpy(&v, base + 8, 2);
    return v;
  }
  void SetLength(std::uint32_t v) { std::memcpy(base + 4, &v, 4); }
  void SetFlag(std::uint16_t v) { std::memcpy(base + 8, &v, 2); }
  std::uint8_t *Data() { return base + kBufferHeader; }
};

// The buffer the link names, bounded by the size of its object now; an
// empty buffer when the object is gone or holds no header.
Buffer LinkBuffer(std::uint16_t objectIndex, std::uint32_t address) {
  std::uint16_t handle = 0, size = 0;
  std::uint32_t found = 0;
  // Looked up anew for each frame that uses the buffer, since the object can change between two
  // segments. The address must still be the linked one, and at least the 10 header bytes must be
  // there: an object of 110 bytes leaves a room of 100.
  if (address == 0 || FbObjectFindHandle(objectIndex, &handle) != kFbDone ||
      FbObjectGetInfo(handle, nullptr, nullptr, &size) != kFbDone ||
      FbObjectFind(objectIndex, &found) != kFbDone || found != address || size < kBufferHeader) {
    return {};
  }
  return {static_cast<std::uint8_t *>(FbPointerAt(address)), std::uint32_t{size} - kBufferHeader};
}

// Built for one frame only. The number selects the transmit identifier, the program's task and the
// slots for state, toggle and upload position in the own record, which carry a transfer from one
// frame to the next.
struct Channel {
  McmLineTable *table;
  CanLine *line;
  std::uint16_t lineIndex;
  int number;
  CanNodeRecord *own;

  // The record's fields of this channel (packed: no references to them).
  std::uint16_t State() const { return own->sdoServerState[number]; }
  void SetState(std::uint16_t v) const { own->sdoServerState[number] = v; }

  std::uint16_t Transmit() const {
    return number == 0 ? line->nodes[0].identifiers[kIdSdoTransmit] : line->secondSdoTransmit;
  }
  void Send(const std::uint8_t *answer) const {
    // With no transmit identifier the answer is dropped, but the state changes of the request
    // stand.
    if (Transmit() != 0) {
      McmSend(line, Transmit(), 8, answer);
    }
  }
  // Bytes 1-3 of the request go back unchanged, and only the command byte and the four code bytes
  // are replaced.
  void Abort(const std::uint8_t *request, std::uint32_t code) const {
    std::uint8_t answer[8];
    std::memcpy(answer, request, 4);
    answer[0] = kAbort;
    McmPutLe32(answer + 4, code);
    Send(answer);
  }
  bool RunTask() const { return number == 0 ? TaskRunSdoRequest1() : TaskRunSdoRequest2(); }
};

std::uint16_t Index(const std::uint8_t *data) {
  return static_cast<std::uint16_t>(data[1] | data[2] << 8);
}

bool NoProgram() {
  return CodeStateWord == kCodeNoProgram;
}

// Fills the request record, runs the channel's task and reads the result straight afterwards. Both
// channels use the same record in the table, so its fields hold only for the request just run.
void ExpeditedDownload(const Channel &ch, const std::uint8_t *data) {
  SdoServerRequest &request = ch.table->sdoServerRequest;
  ch.SetState(kChannelExpedited);
  std::uint16_t result = kResultNoProgram;
  if (!NoProgram()) {
    request.command = data[0];
    request.size = data[0] == kDownload4 ? 4 : data[0] == kDownload2 ? 2 : 1;
    request.index = Index(data);
    request.subindex = data[3];
    request.value = McmLe32(data + 4);
    // A task that did not run leaves the fields of an earlier request:
    // nothing accepted this one.
    result = ch.RunTask() ? request.result : kResultNoProgram;
  }
  // Only result 0 is confirmed. Whatever the other result is, the client gets the same abort code.
  if (result == 0) {
    std::uint8_t answer[8];
    std::memcpy(answer, data, 8);
    answer[0] = 0x60;
    ch.Send(answer);
  } else {
    ch.Abort(data, kAbortNoObject);
  }
  ch.SetState(kChannelIdle);
}

void ExpeditedUpload(const Channel &ch, const std::uint8_t *data) {
  SdoServerRequest &request = ch.table->sdoServerRequest;
  ch.SetState(kChannelExpedited);
  // These defaults stand when no program is loaded: the client then gets a 4-byte 0 rather than an
  // abort.
  std::uint32_t value = 0;
  std::uint8_t size = 4;
  bool ran = true;
  if (!NoProgram()) {
    request.command = data[0];
    request.index = Index(data);
    request.subindex = data[3];
    ran = ch.RunTask();
    value = request.value;
    size = request.size;
  }
  ch.SetState(kChannelIdle);
  // The program's size picks the command byte; a size other than 1, 2 or 4 gives 0 and so an
  // abort. If the task did not run, the value and size read above are leftovers and are discarded.
  const std::uint8_t command = size == 1 ? 0x4F : size == 2 ? 0x4B : size == 4 ? 0x43 : 0;
  if (!ran || command == 0) {
    ch.Abort(data, kAbortNoObject);
    return;
  }
  std::uint8_t answer[8];
  std::memcpy(answer, data, 4);
  answer[0] = command;
  McmPutLe32(answer + 4, value);
  ch.Send(answer);
}

void Idle(const Channel &ch, const std::uint8_t *data) {
  const SdoServerLink &link = ch.table->sdoServerLink;
  const std::uint16_t index = Index(data);
  const std::uint8_t subindex = data[3];
  switch (data[0]) {
  case kInitiateSegmentedDownload: {
    Buffer buffer = LinkBuffer(link.downloadObject, link.downloadBuffer);
    // A segmented download is taken only for the one linked object, and only while its buffer
    // exists.
    if (index != link.downloadIndex || subindex != link.downloadSubindex ||
        buffer.base == nullptr) {
      ch.Abort(data, kAbortNoObject);
      return;
    }
    ch.SetState(kChannelDownload);
    ch.own->toggle[ch.number] = 0;
    // Length and flag are cleared before the data, so that the old content no longer counts as
    // complete while the new one comes in.
    buffer.SetLength(0);
    buffer.SetFlag(0);
    const std::uint32_t capacity = buffer.Capacity();
    std::memset(buffer.Data(), 0, capacity < buffer.room ? capacity : buffer.room);
    std::uint8_t answer[8];
    std::memcpy(answer, data, 4);
    answer[0] = 0x60;
    McmPutLe32(answer + 4, 0);
    ch.Send(answer);
    return;
  }
  case kDownload4:
  case kDownload2:
  case kDownload1:
    ExpeditedDownload(ch, data);
    return;
  case kInitiateUpload: {
    // Objects other than the linked one are read through the program's task.
    if (index != link.uploadIndex || subindex != link.uploadSubindex) {
      ExpeditedUpload(ch, data);
      return;
    }
    Buffer buffer = LinkBuffer(link.uploadObject, link.uploadBuffer);
    if (buffer.base == nullptr) {
      ch.Abort(data, kAbortNoObject);
      return;
    }
    // Data not marked complete, or a length beyond the object's real size, is refused before the
    // channel leaves idle.
    if (buffer.Flag() != 1 || buffer.Length() > buffer.room) {
      ch.Abort(data, kAbortGeneral);
      return;
    }
    ch.SetState(kChannelUpload);
    ch.own->uploadPosition[ch.number] = 0;
    ch.own->toggle[ch.number] = 0;
    std::uint8_t answer[8];
    std::memcpy(answer, data, 4);
    answer[0] = 0x41;
    // The client learns the total length here; the data follow in segments of up to 7 bytes
    // through Upload.
    McmPutLe32(answer + 4, buffer.Length());
    ch.Send(answer);
    return;
  }
  default:
    return; // no answer
  }
}

void Download(const Channel &ch, const std::uint8_t *data) {
  const SdoServerLink &link = ch.table->sdoServerLink;
  Buffer buffer = LinkBuffer(link.downloadObject, link.downloadBuffer);
  // An abort from the client discards what has arrived so far and is not answered.
  if (data[0] == kAbort) {
    if (buffer.base != nullptr) {
      buffer.SetLength(0);
      buffer.SetFlag(0);
    }
    ch.SetState(kChannelIdle);
    return;
  }
  // Anything but a download segment with the expected toggle ends the transfer, a new initiate
  // request included. The part received is discarded, and the client has to start again from idle.
  if (buffer.base == nullptr || (data[0] & 0xE0) != 0 ||
      (data[0] & kToggle) != ch.own->toggle[ch.number]) {
    if (buffer.base != nullptr) {
      buffer.SetLength(0);
      buffer.SetFlag(0);
    }
    ch.SetState(kChannelIdle);
    ch.Abort(data, kAbortToggle);
    return;
  }
  ch.own->toggle[ch.number] ^= kToggle;
  // Bits 1-3 give the number of unused bytes: 0x0D has 6 unused, so 1 byte is taken, and its bit 0
  // marks the last segment.
  const unsigned count = 7 - ((data[0] >> 1) & 7);
  const std::uint32_t capacity = buffer.Capacity() < buffer.room ? buffer.Capacity() : buffer.room;
  std::uint32_t length = buffer.Length();
  // Stops at the smaller of claimed capacity and real room, which keeps the write inside the
  // object.
  for (unsigned i = 0; i < count && length < capacity; ++i) {
    buffer.Data()[length++] = data[1 + i];
  }
  buffer.SetLength(length);
  // The toggle is echoed: segments are answered with 0x20 and 0x30 in turn.
  std::uint8_t answer[8] = {static_cast<std::uint8_t>(0x20 | (data[0] & kToggle))};
  if (!(data[0] & kLastSegment)) {
    ch.Send(answer);
    return;
  }
  ch.SetState(kChannelIdle);
  // Set only after the final length is stored, so the flag vouches for both length and data.
  buffer.SetFlag(1);
  // With a PLC block linked, the finished answer is not sent here: the block receives its 8 bytes
  // in c and d and the transmit identifier in b.
  if (link.plcBlock != 0) {
    // The PLC block decides when the transfer is confirmed.
    McmPost(link.plcBlock, McmPlcInfo, ch.lineIndex,
            static_cast<std::uint16_t>(ch.Transmit() | 0x8000), McmLe32(answer),
            McmLe32(answer + 4));
  } else {
    ch.Send(answer);
  }
}

void Upload(const Channel &ch, const std::uint8_t *data) {
  if (data[0] == kAbort) {
    ch.SetState(kChannelIdle);
    return;
  }
  const SdoServerLink &link = ch.table->sdoServerLink;
  Buffer buffer = LinkBuffer(link.uploadObject, link.uploadBuffer);
  if (buffer.base == nullptr || (data[0] & 0xE0) != 0x60 ||
      (data[0] & kToggle) != ch.own->toggle[ch.number]) {
    ch.SetState(kChannelIdle);
    ch.Abort(data, kAbortToggle);
    return;
  }
  ch.own->toggle[ch.number] ^= kToggle;
  // Bounded again for each segment, as the length in the header may have changed since the
  // initiate request was checked.
  const std::uint32_t length = buffer.Length() < buffer.room ? buffer.Length() : buffer.room;
  std::uint8_t answer[8] = {};
  unsigned copied = 0;
  std::uint32_t position = ch.own->uploadPosition[ch.number];
  while (copied < 7 && position < length) {
    answer[1 + copied++] = buffer.Data()[position++];
  }
  // Fits in 16 bits: the object size is a 16-bit number, so the room is at most 65525.
  ch.own->uploadPosition[ch.number] = static_cast<std::uint16_t>(position);
  const bool last = position >= length;
  // For 10 bytes, the first segment carries 7 and has command 0x00; the second carries 3, leaves 4
  // unused and is the last, giving 0x10 | 4 << 1 | 1 = 0x19. A length of 0 gives one empty last
  // segment, 0x0F.
  answer[0] = static_cast<std::uint8_t>((data[0] & kToggle) | (7 - copied) << 1 |
                                        (last ? kLastSegment : 0));
  if (last) {
    ch.SetState(kChannelIdle);
  }
  ch.Send(answer);
}

} // namespace

void McmSdoServer(McmLineTable *table, CanLine *line, std::uint16_t lineIndex, int channel,
                  const std::uint8_t *data) {
  CanNodeRecord &own = line->nodes[0];
  const int n = channel != 0 ? 1 : 0;
  Channel ch{table, line, lineIndex, n, &own};
  // The stored state decides how byte 0 is read, since segments carry no index of their own. A
  // channel that is in neither transfer state takes the frame as a new request.
  switch (ch.State()) {
  case kChannelDownload:
    Download(ch, data);
    break;
  case kChannelUpload:
    Upload(ch, data);
    break;
  default:
    Idle(ch, data);
    break;
  }
}
