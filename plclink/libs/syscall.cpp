#include "plclink/libs/syscall.h"

#include "plclink/kernel/fb_framework.h"
#include "plclink/kernel/plc_services.h"

namespace {

std::uint16_t Low16(std::uint32_t word) {
  return static_cast<std::uint16_t>(word);
}

// A mailbox or instance address from the program. The framework checks it
// against the live mailboxes before it touches anything there.
FbInstance *Mailbox(std::uint32_t address) {
  return PlcPointer<FbInstance>(address);
}

std::uint32_t Word(const std::uint8_t (&bytes)[4]) {
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// A dictionary object's value as one word: its bytes at the low end, 1- and
// 2-byte values sign-extended. An object longer than a word is refused with
// 25 and nothing is copied. Size and bytes come from one look at the entry.
FbError ObjectValue(std::uint16_t handle, std::uint32_t *value, std::uint16_t *index = nullptr,
                    std::uint16_t *size = nullptr) {
  FbCriticalScope critical;
  std::uint16_t objectIndex = 0;
  std::uint16_t objectSize = 0;
  if (FbError e = FbObjectGetInfo(handle, &objectIndex, nullptr, &objectSize))
    return e;
  if (objectSize > 4)
    return kFbObjectNotFourBytes;
  std::uint8_t bytes[4] = {};
  FbObjectGetInfo(handle, nullptr, bytes, nullptr);
  std::uint32_t word = Word(bytes);
  if (objectSize == 1)
    word = static_cast<std::uint32_t>(static_cast<std::int8_t>(bytes[0]));
  else if (objectSize == 2)
    word = static_cast<std::uint32_t>(static_cast<std::int16_t>(word));
  *value = word;
  if (index != nullptr)
    *index = objectIndex;
  if (size != nullptr)
    *size = objectSize;
  return kFbDone;
}

// Stores the low bytes of value, as many as the object is long; an object
// longer than a word is refused with 25 and left as it is.
FbError ObjectStore(std::uint16_t handle, std::uint32_t value) {
  FbCriticalScope critical;
  std::uint16_t size = 0;
  if (FbError e = FbObjectGetInfo(handle, nullptr, nullptr, &size))
    return e;
  if (size > 4)
    return kFbObjectNotFourBytes;
  const std::uint8_t bytes[4] = {
      static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
      static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  return FbObjectWrite(handle, 0, bytes);
}

void InstanceFind(SyscallBlock *b) {
  std::uint16_t typeHandle = 0;
  std::uint16_t instanceHandle = 0;
  FbInstance *instance = nullptr;
  b->status = FbInstanceFind(Low16(b->p1), &typeHandle, &instanceHandle, &instance);
  b->r1 = typeHandle;
  b->r2 = instanceHandle;
  b->r3 = PlcAddress(instance);
}

void TimerCreate(SyscallBlock *b) {
  const std::uint16_t direction = static_cast<std::int32_t>(b->p1) > 0 ? 1 : 0;
  b->p1 = direction;
  std::uint16_t handle = 0;
  b->status = FbTimerCreate(direction, &handle);
  b->r1 = handle;
}

void TimerGet(SyscallBlock *b) {
  std::uint32_t value = 0;
  std::uint16_t wrap = 0;
  b->status = FbTimerGet(Low16(b->p1), &value, &wrap);
  b->r1 = value;
  b->r2 = wrap;
}

void ObjectFind(SyscallBlock *b) {
  std::uint32_t address = 0;
  b->status = FbObjectFind(Low16(b->p1), &address);
  b->r1 = address;
}

void ObjectFindHandle(SyscallBlock *b) {
  std::uint16_t handle = 0;
  b->status = FbObjectFindHandle(Low16(b->p1), &handle);
  b->r1 = handle;
}

// The search's status; a value that cannot be read (25) replaces it.
void ObjectReadByIndex(SyscallBlock *b) {
  std::uint16_t handle = 0;
  b->status = FbObjectFindHandle(Low16(b->p1), &handle);
  if (b->status != kFbDone)
    return;
  std::uint32_t value = 0;
  if (ObjectValue(handle, &value) == kFbObjectNotFourBytes)
    b->status = kFbObjectNotFourBytes;
  else
    b->r1 = value;
}

void ObjectRead(SyscallBlock *b) {
  std::uint32_t value = 0;
  b->status = ObjectValue(Low16(b->p1), &value);
  b->r1 = value;
}

void ObjectWriteByIndex(SyscallBlock *b) {
  std::uint16_t handle = 0;
  b->status = FbObjectFindHandle(Low16(b->p1), &handle);
  if (b->status == kFbDone)
    b->status = ObjectStore(handle, b->p2);
}

void ObjectInfo(SyscallBlock *b) {
  std::uint32_t value = 0;
  std::uint16_t index = 0;
  std::uint16_t size = 0;
  b->status = ObjectValue(Low16(b->p1), &value, &index, &size);
  b->r1 = index;
  b->r2 = value;
  b->r3 = size;
}

void EventLogRead(SyscallBlock *b) {
  FbEventLogEntry entry{};
  b->status = FbEventLogRead(&entry);
  if (b->status != kFbDone)
    return;
  b->r1 = entry.code;
  b->r2 = entry.subCode;
  b->r3 = static_cast<std::uint32_t>(entry.length) << 24 |
          static_cast<std::uint32_t>(entry.byteParameter) << 16 | entry.wordParameter;
  b->r4 = entry.data;
  b->r5 = static_cast<std::uint32_t>(entry.timeStamp);
}

void MessageGet(SyscallBlock *b) {
  FbMessage message{};
  const std::uint16_t taken = FbMessageGet(Mailbox(b->p1), &message);
  b->r1 = static_cast<std::uint32_t>(message.flag) << 16 | taken;
  b->r2 = message.code;
  b->r3 = static_cast<std::uint32_t>(message.b) << 16 | message.a;
  b->r4 = message.c;
  b->r5 = message.d;
}

void MessageSend(SyscallBlock *b) {
  const std::uint16_t code = Low16(b->p2);
  const std::uint16_t a = Low16(b->p3);
  const std::uint16_t bb = Low16(b->p4);
  const std::uint16_t delivered = b->p1 != 0
                                      ? FbMessageSend(Mailbox(b->p1), code, a, bb, b->p5, b->p6)
                                      : FbMessageBroadcastArgs(code, a, bb, b->p5, b->p6);
  b->status = delivered == 1 ? 0 : 1;
}

void Run(SyscallBlock *b) {
  switch (b->service) {
  case 1:
    b->status = FbInstanceCommand(Low16(b->p1), Low16(b->p2), Low16(b->p3));
    break;
  case 2:
    InstanceFind(b);
    break;
  case 10:
    TimerCreate(b);
    break;
  case 11:
    b->status = FbTimerControl(Low16(b->p1), Low16(b->p2));
    break;
  case 12:
    TimerGet(b);
    break;
  case 13:
    b->status = FbTimerSet(Low16(b->p1), b->p2);
    break;
  case 14:
    b->status = FbTimerDelete(Low16(b->p1));
    break;
  case 19:
    ObjectFind(b);
    break;
  case 20:
    ObjectFindHandle(b);
    break;
  case 21:
    ObjectReadByIndex(b);
    break;
  case 22:
    ObjectRead(b);
    break;
  case 23:
    ObjectWriteByIndex(b);
    break;
  case 24:
    b->status = ObjectStore(Low16(b->p1), b->p3);
    break;
  case 25:
    ObjectInfo(b);
    break;
  case 26:
    b->status = FbObjectSetBitsByIndex(Low16(b->p1), b->p2);
    break;
  case 27:
    b->status = FbObjectSetBits(Low16(b->p1), Low16(b->p2), b->p3);
    break;
  case 28:
    b->status = FbObjectClearBitsByIndex(Low16(b->p1), b->p2);
    break;
  case 29:
    b->status = FbObjectClearBits(Low16(b->p1), Low16(b->p2), b->p3);
    break;
  case 40:
    b->r1 = FbEventLogPending();
    break;
  case 41:
    EventLogRead(b);
    break;
  case 42:
    b->status = FbEventLogWrite(Low16(b->p1), Low16(b->p2), static_cast<std::uint8_t>(b->p3),
                                static_cast<std::uint8_t>(b->p4), Low16(b->p5), b->p6);
    break;
  case 43:
    b->status = FbEventLogClear();
    break;
  case 50:
    b->r1 = FbMailboxReset(Mailbox(b->p1));
    break;
  case 51:
    b->r1 = FbMessagePending(Mailbox(b->p1));
    break;
  case 52:
    MessageGet(b);
    break;
  case 53:
    MessageSend(b);
    break;
  case 60:
    b->r1 = static_cast<std::uint32_t>(FbSystemTime());
    break;
  case 100:
  case 101:
    break;
  default:
    b->status = kSyscallUnknownService;
    break;
  }
}

void ClearResults(SyscallBlock *b) {
  b->r1 = b->r2 = b->r3 = b->r4 = b->r5 = 0;
  b->status = 0;
}

} // namespace

extern "C" void SYSCALL(SyscallBlock *block) {
  ClearResults(block);
  Run(block);
}

extern "C" std::uint8_t SYSCALLinit(SyscallBlock *block, std::uint8_t flag) {
  ClearResults(block);
  return flag;
}

extern "C" PlcBool ExecCallbackPrg() {
  return PlcFalse;
}

extern "C" std::uint32_t COUNT2() {
  return 0;
}

extern "C" std::uint32_t PMCLL() {
  return 0;
}
