// The object dictionary's binary command interpreter.
//
// Request: u8 (not read), u8 command, u16 item count, items. Answer: u16
// status (0 all done, 1 some failed, 2 all failed; 0x8000 on a read of all
// entries that stopped at the answer's end with entries left), u16 record
// count, 16-byte records {u16 index, u16 subindex, u8 attribute, u8 type,
// u16 code, u32 length, u32 value}. Items that do not lie wholly inside the
// request fail; nothing is written past the answer size.
#include <algorithm>
#include <cstring>

#include "plclink/fieldio/netvar/net_dict.h"
#include "plclink/fieldio/netvar/net_variables.h"
#include "plclink/fieldio/netvar/net_wire.h"
#include "plclink/kernel/plc_program.h"

namespace {

constexpr std::uint32_t kRecordSize = 16;
constexpr std::uint32_t kWriteHeadSize = 12;
constexpr std::uint32_t kReferenceItemSize = 20;
constexpr std::uint32_t kTelegramItemSize = 56;
constexpr std::uint32_t kAllSubindices = 0xFFFF;
constexpr std::uint32_t kMaxPlcSegment = kProgramSegmentGV;

struct Record {
  std::uint32_t index, subindex;
  std::uint8_t attribute, type;
  std::uint16_t code;
  std::uint32_t length, value;
};

Record ReadRecord(const std::uint8_t *at) {
  return {LoadU16(at),     LoadU16(at + 2), at[4],           at[5],
          LoadU16(at + 6), LoadU32(at + 8), LoadU32(at + 12)};
}

// Data after a record or a write head: padded to a multiple of 4, at least 4.
std::uint64_t Padded(std::uint64_t length) {
  return std::max<std::uint64_t>(4, (length + 3) & ~std::uint64_t(3));
}

class Answer {
public:
  Answer(std::uint8_t *out, std::uint32_t size) : out_(out), size_(size), at_(std::min(4u, size)) {}

  bool Room(std::uint64_t bytes) const { return bytes <= size_ - at_; }

  // A record and its data (padded); false, writing nothing, when it does not fit.
  bool Add(const Record &r, const std::uint8_t *data = nullptr, std::uint32_t length = 0,
           bool withData = false) {
    const std::uint64_t dataSize = withData ? Padded(length) : 0;
    if (!Room(kRecordSize + dataSize))
      return false;
    std::uint8_t *at = out_ + at_;
    StoreU16(at, static_cast<std::uint16_t>(r.index));
    StoreU16(at + 2, static_cast<std::uint16_t>(r.subindex));
    at[4] = r.attribute;
    at[5] = r.type;
    StoreU16(at + 6, r.code);
    StoreU32(at + 8, r.length);
    StoreU32(at + 12, r.value);
    at += kRecordSize;
    if (withData) {
      std::memset(at, 0, static_cast<std::size_t>(dataSize));
      if (length > 0)
        std::memcpy(at, data, length);
    }
    at_ += static_cast<std::uint32_t>(kRecordSize + dataSize);
    ++count_;
    return true;
  }

  std::uint32_t Finish(std::uint16_t status) {
    if (size_ >= 4) {
      StoreU16(out_, status);
      StoreU16(out_ + 2, count_);
    }
    return at_;
  }

private:
  std::uint8_t *out_;
  std::uint32_t size_;
  std::uint32_t at_;
  std::uint16_t count_ = 0;
};

Record Failed(const Record &item, std::uint16_t code) {
  Record r = item;
  r.code = code;
  return r;
}

std::uint16_t Status(std::uint32_t failed, std::uint32_t total) {
  return failed == 0 ? 0 : failed < total ? 1 : 2;
}

// An entry read, with its data when it is a text or a reference; false when
// the answer has no room for it.
bool AddEntry(Answer &answer, const NetDictRequest &entry, std::uint32_t &failed) {
  Record r{entry.index, entry.subindex, entry.attribute, entry.type, 0, entry.length, entry.value};
  if (!(entry.attribute & kNetDictReference) && !NetDictIsText(entry.type))
    return answer.Add(r);
  std::uint8_t data[0x100];
  std::uint32_t length = 0;
  std::uint16_t code = NetDictData(entry, data, sizeof data, &length);
  if (code != kNetDictOk) {
    ++failed;
    return answer.Add(Failed(r, code));
  }
  return answer.Add(r, data, length, true);
}

// The PLC address of segment:offset when size bytes there lie inside the
// segment of the loaded program (0 otherwise).
std::uint32_t PlcPlace(std::uint32_t segment, std::uint32_t offset, std::uint32_t size) {
  if (segment > kMaxPlcSegment)
    return 0;
  const std::uint32_t base = PlcGetSegmentAddress(static_cast<std::uint16_t>(segment));
  const std::uint64_t room = PlcGetSegmentSize(static_cast<std::uint16_t>(segment));
  if (base == 0 || std::uint64_t(offset) + size > room)
    return 0;
  return base + offset;
}

std::uint16_t DefineTelegramVariable(const std::uint8_t *item) {
  const std::uint32_t number = LoadU32(item);
  const std::uint32_t second = LoadU32(item + 4);
  const std::uint32_t group = LoadU16(item + 8);
  const std::uint32_t flags = item[10];
  const std::uint8_t type = item[11];
  char name[33] = {};
  std::memcpy(name, item + 12, 32);
  const std::uint32_t segment = LoadU16(item + 44);
  const std::uint32_t size = LoadU16(item + 46);
  const std::uint32_t offset = LoadU32(item + 48);
  const std::uint32_t interval = LoadU32(item + 52);
  const std::uint32_t address = PlcPlace(segment, offset, size);
  if (address == 0 || size == 0)
    return kNetDictAccessRefused;
  const std::int32_t slot = NetRegistrySlot(name);
  if (NetVariableAdd(slot, number, address, size, type))
    return kNetDictOk;
  if (NetTelegramDefine(slot, number, second, 0, group, flags, interval) &&
      NetVariableAdd(slot, number, address, size, type))
    return kNetDictOk;
  return kNetDictTelegramFailed;
}

struct Request {
  const std::uint8_t *bytes;
  std::uint32_t length;
  std::uint32_t at = 4;
  bool Has(std::uint64_t size) const { return size <= length - at; }
};

// Starts the iterator of a command on all entries: every index, or only the
// first item's when its subindex is 65535 (false when that index is out of range).
bool StartAll(const Request &request, NetDictKind kind) {
  std::uint32_t index = kNetDictFirstIndex;
  bool single = false;
  if (request.Has(kRecordSize)) {
    const Record first = ReadRecord(request.bytes + request.at);
    single = first.subindex == kAllSubindices;
    if (single)
      index = first.index;
  }
  if (single && (index < kNetDictFirstIndex || index > kNetDictLastIndex))
    return false;
  NetDictIterStart(kind, index, single);
  return true;
}

// Reads of all value entries (or of the first item's index).
std::uint16_t ReadAll(Answer &answer, const Request &request, bool force) {
  const NetDictKind kind = NetDictKind::kValues;
  if (!StartAll(request, kind))
    return 2;
  NetDictRequest entry;
  std::uint32_t failed = 0, total = 0;
  while (NetDictIterNext(NetDictKind::kValues, &entry) == kNetDictOk) {
    if (!force && !(entry.attribute & kNetDictReadable))
      continue;
    if (!AddEntry(answer, entry, failed)) {
      NetDictIterRestore(NetDictKind::kValues);
      return static_cast<std::uint16_t>(Status(failed, total) | 0x8000);
    }
    ++total;
  }
  return Status(failed, total);
}

// Deletes all entries of a kind (or of the first item's index).
std::uint16_t DeleteAll(const Request &request, NetDictKind kind) {
  if (!StartAll(request, kind))
    return 2;
  NetDictRequest entry;
  while (NetDictIterNext(kind, &entry) == kNetDictOk)
    NetDictDelete(entry.index, entry.subindex);
  return 0;
}

// One item of commands 1 to 5, 8, 10 and 11; false when it does not lie in the request.
bool DoItem(std::uint8_t command, Request &request, Answer &answer, std::uint32_t &failed,
            bool &full) {
  const std::uint8_t *item = request.bytes + request.at;
  const std::uint32_t itemSize = command == 10   ? kReferenceItemSize
                                 : command == 11 ? kTelegramItemSize
                                 : command == 2  ? kWriteHeadSize
                                                 : kRecordSize;
  if (!request.Has(itemSize))
    return false;
  // A write item's head is the record without its value word.
  Record r =
      command == 2
          ? Record{LoadU16(item), LoadU16(item + 2), item[4], item[5], 0, LoadU32(item + 8), 0}
          : ReadRecord(item);
  std::uint16_t code = kNetDictOk;
  switch (command) {
  case 1:
  case 5: {
    NetDictRequest entry{r.index, r.subindex, r.attribute, r.type, 0, r.length, r.value};
    code = NetDictRead(&entry, command == 5);
    request.at += kRecordSize;
    if (code == kNetDictOk) {
      if (!AddEntry(answer, entry, failed))
        full = true;
      return true;
    }
    break;
  }
  case 2: {
    const std::uint8_t extra = item[6];
    const std::uint64_t dataSize = Padded(r.length);
    if (!request.Has(kWriteHeadSize + dataSize))
      return false;
    code = NetDictWrite(r.index, r.subindex, r.attribute, r.type, extra, r.length,
                        item + kWriteHeadSize);
    request.at += static_cast<std::uint32_t>(kWriteHeadSize + dataSize);
    break;
  }
  case 3:
    code = NetDictCreate(r.index, r.subindex, r.attribute, r.type, r.value, r.length);
    request.at += kRecordSize;
    break;
  case 4:
    code = NetDictDelete(r.index, r.subindex);
    request.at += kRecordSize;
    break;
  case 8: {
    NetDictRequest entry{r.index, r.subindex, 0, 0, 0, 0, 0};
    code = NetDictRead(&entry, true);
    if (code == kNetDictOk)
      code = (entry.attribute & kNetDictReference) ? NetDictDelete(r.index, r.subindex)
                                                   : kNetDictNotPresent;
    request.at += kRecordSize;
    break;
  }
  case 10: {
    const std::uint32_t address = PlcPlace(LoadU16(item + 12), LoadU32(item + 16), r.length);
    code = address == 0 ? kNetDictAccessRefused
                        : NetDictCreate(r.index, r.subindex, r.attribute | kNetDictReference,
                                        r.type, address, r.length);
    r.value = address;
    request.at += kReferenceItemSize;
    break;
  }
  case 11:
    code = DefineTelegramVariable(item);
    r = {LoadU32(item), 0, 0, item[11], 0, LoadU16(item + 46), LoadU32(item + 48)};
    request.at += kTelegramItemSize;
    break;
  }
  if (code != kNetDictOk) {
    ++failed;
    if (!answer.Add(Failed(r, code)))
      full = true;
  }
  return true;
}

} // namespace

std::uint16_t NetDictCommand(std::uint8_t *answerBytes, const std::uint8_t *requestBytes,
                             std::uint32_t requestLength, std::uint32_t answerSize,
                             std::uint32_t *answerLength) {
  Answer answer(answerBytes, answerSize);
  Request request{requestBytes, requestLength};
  std::uint16_t status = 2;
  if (requestLength < 4) {
    *answerLength = answer.Finish(status);
    return status;
  }
  const std::uint8_t command = requestBytes[1];
  const std::uint32_t count = LoadU16(requestBytes + 2);
  switch (command) {
  case 1:
  case 5:
    if (count == 0) {
      status = ReadAll(answer, request, command == 5);
      break;
    }
    [[fallthrough]];
  case 2:
  case 3:
  case 4:
  case 8:
  case 10:
  case 11: {
    if (count == 0 && (command == 4 || command == 8)) {
      status = DeleteAll(request, command == 4 ? NetDictKind::kValues : NetDictKind::kReferences);
      break;
    }
    std::uint32_t failed = 0, done = 0;
    bool full = false;
    for (; done < count && !full; ++done)
      if (!DoItem(command, request, answer, failed, full))
        break;
    failed += count - done; // cut off by the request's end, or unanswered
    status = Status(failed, count);
    break;
  }
  case 6: {
    const std::uint32_t length = requestLength - 4;
    NetDictNameSet(reinterpret_cast<const char *>(requestBytes + 4), length);
    status = 0;
    break;
  }
  case 7: {
    std::uint8_t name[kNetDictNameSize];
    NetDictNameGet(reinterpret_cast<char *>(name));
    const Record r{0xFFFF, 0xFFFF, 0xFF, 9, 0, kNetDictNameSize, 0};
    status = answer.Add(r, name, kNetDictNameSize, true) ? 0 : 2;
    break;
  }
  case 9:
    // The item count carries the swap option.
    NetListsClear(count != 0);
    status = 0;
    break;
  default:
    break;
  }
  *answerLength = answer.Finish(status);
  return status;
}
