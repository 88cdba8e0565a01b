/*
 * Turns a program's parameter block into calls on the block framework. SYSCALL checks the block,
 * clears its results and status, and lets Run pick the operation by service number; 16-bit
 * arguments are cut from the low half of their words. The helpers collect results in locals,
 * because the packed block's fields may be misaligned, and then copy them into R1 to R5. Handlers
 * depend on the clearing: what they do not set reads as 0, including the status of services that
 * have none to report.
 */
#include "plclink/libs/syscall.h"

#include "plclink/kernel/fb_framework.h"
#include "plclink/kernel/plc_services.h"
#include "plclink/libs/plc_ranges.h"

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
  // The top byte is widened to unsigned first; as a promoted int, a byte of 0x80 or more would be
  // shifted into the sign bit.
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// A dictionary object's value as one word: its bytes at the low end, 1- and
// 2-byte values sign-extended. An object longer than a word is refused with
// 25 and nothing is copied. Size and bytes come from one look at the entry.
FbError ObjectValue(std::uint16_t handle, std::uint32_t *value, std::uint16_t *index = nullptr,
                    std::uint16_t *size = nullptr) {
  // Held over both lookups, so that the size checked by the first still fits the bytes copied by
  // the second. The outputs are written only on success, so callers preset them to 0.
  FbCriticalScope critical;
  std::uint16_t objectIndex = 0;
  std::uint16_t objectSize = 0;
  if (FbError e = FbObjectGetInfo(handle, &objectIndex, nullptr, &objectSize))
    return e;
  // Must come before the copy, as the local buffer has room for four bytes only.
  if (objectSize > 4)
    return kFbObjectNotFourBytes;
  std::uint8_t bytes[4] = {};
  FbObjectGetInfo(handle, nullptr, bytes, nullptr);
  std::uint32_t word = Word(bytes);
  // A 1-byte 0xFE becomes 0xFFFFFFFE, a 2-byte 0x8000 becomes 0xFFFF8000. Lengths of 3 and 4 keep
  // the word as assembled, with a zero top byte for 3.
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
  // Keeps the object's size from changing between the check and the write, which is given no
  // length of its own.
  FbCriticalScope critical;
  std::uint16_t size = 0;
  if (FbError e = FbObjectGetInfo(handle, nullptr, nullptr, &size))
    return e;
  if (size > 4)
    return kFbObjectNotFourBytes;
  // Lowest byte first, so a shorter object gets the low end: 0x12345678 stored in a 2-byte object
  // leaves 78 56.
  const std::uint8_t bytes[4] = {
      static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
      static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  return FbObjectWrite(handle, 0, bytes);
}

void InstanceFind(SyscallBlock *block) {
  std::uint16_t typeHandle = 0;
  std::uint16_t instanceHandle = 0;
  FbInstance *instance = nullptr;
  block->status = FbInstanceFind(Low16(block->p1), &typeHandle, &instanceHandle, &instance);
  block->r1 = typeHandle;
  block->r2 = instanceHandle;
  block->r3 = PlcAddress(instance);
}

void TimerCreate(SyscallBlock *block) {
  // The sign decides: 5 gives 1, while 0 and 0xFFFFFFFF (-1) give 0. The reduced value is also
  // written back to P1, so the program's parameter changes.
  const std::uint16_t direction = static_cast<std::int32_t>(block->p1) > 0 ? 1 : 0;
  block->p1 = direction;
  std::uint16_t handle = 0;
  block->status = FbTimerCreate(direction, &handle);
  block->r1 = handle;
}

void TimerGet(SyscallBlock *block) {
  std::uint32_t value = 0;
  std::uint16_t wrap = 0;
  block->status = FbTimerGet(Low16(block->p1), &value, &wrap);
  block->r1 = value;
  block->r2 = wrap;
}

void ObjectFind(SyscallBlock *block) {
  std::uint32_t address = 0;
  block->status = FbObjectFind(Low16(block->p1), &address);
  block->r1 = address;
}

void ObjectFindHandle(SyscallBlock *block) {
  std::uint16_t handle = 0;
  block->status = FbObjectFindHandle(Low16(block->p1), &handle);
  block->r1 = handle;
}

// The search's status; a value that cannot be read (25) replaces it.
void ObjectReadByIndex(SyscallBlock *block) {
  std::uint16_t handle = 0;
  block->status = FbObjectFindHandle(Low16(block->p1), &handle);
  // R1 keeps the 0 from ClearResults when the index is not found.
  if (block->status != kFbDone)
    return;
  std::uint32_t value = 0;
  if (ObjectValue(handle, &value) == kFbObjectNotFourBytes)
    block->status = kFbObjectNotFourBytes;
  else
    block->r1 = value;
}

void ObjectRead(SyscallBlock *block) {
  std::uint32_t value = 0;
  block->status = ObjectValue(Low16(block->p1), &value);
  block->r1 = value;
}

void ObjectWriteByIndex(SyscallBlock *block) {
  std::uint16_t handle = 0;
  block->status = FbObjectFindHandle(Low16(block->p1), &handle);
  if (block->status == kFbDone)
    block->status = ObjectStore(handle, block->p2);
}

void ObjectInfo(SyscallBlock *block) {
  std::uint32_t value = 0;
  std::uint16_t index = 0;
  std::uint16_t size = 0;
  // On an error all three locals are still 0, so the results never show a size or index without
  // its value.
  block->status = ObjectValue(Low16(block->p1), &value, &index, &size);
  block->r1 = index;
  block->r2 = value;
  block->r3 = size;
}

void EventLogRead(SyscallBlock *block) {
  FbEventLogEntry entry{};
  block->status = FbEventLogRead(&entry);
  if (block->status != kFbDone)
    return;
  block->r1 = entry.code;
  block->r2 = entry.subCode;
  // Length in the top byte, byte parameter below it, word parameter in the low half: 4, 0x12 and
  // 0x3456 give 0x04123456.
  block->r3 = static_cast<std::uint32_t>(entry.length) << 24 |
              static_cast<std::uint32_t>(entry.byteParameter) << 16 | entry.wordParameter;
  block->r4 = entry.data;
  block->r5 = static_cast<std::uint32_t>(entry.timeStamp);
}

void MessageGet(SyscallBlock *block) {
  FbMessage message{};
  const std::uint16_t taken = FbMessageGet(Mailbox(block->p1), &message);
  // The flag goes in the high half and the framework's return value in the low half; the status
  // stays 0 whatever was taken.
  block->r1 = static_cast<std::uint32_t>(message.flag) << 16 | taken;
  block->r2 = message.code;
  block->r3 = static_cast<std::uint32_t>(message.b) << 16 | message.a;
  block->r4 = message.c;
  block->r5 = message.d;
}

void MessageSend(SyscallBlock *block) {
  const std::uint16_t code = Low16(block->p2);
  const std::uint16_t a = Low16(block->p3);
  const std::uint16_t b = Low16(block->p4);
  // A mailbox address of 0 selects the broadcast. Either way the status is 0 only when the
  // framework returns exactly 1, and 1 for any other result.
  const std::uint16_t delivered =
      block->p1 != 0 ? FbMessageSend(Mailbox(block->p1), code, a, b, block->p5, block->p6)
                     : FbMessageBroadcastArgs(code, a, b, block->p5, block->p6);
  block->status = delivered == 1 ? 0 : 1;
}

void Run(SyscallBlock *block) {
  switch (block->service) {
  case 1:
    block->status = FbInstanceCommand(Low16(block->p1), Low16(block->p2), Low16(block->p3));
    break;
  case 2:
    InstanceFind(block);
    break;
  case 10:
    TimerCreate(block);
    break;
  case 11:
    block->status = FbTimerControl(Low16(block->p1), Low16(block->p2));
    break;
  case 12:
    TimerGet(block);
    break;
  case 13:
    block->status = FbTimerSet(Low16(block->p1), block->p2);
    break;
  case 14:
    block->status = FbTimerDelete(Low16(block->p1));
    break;
  case 19:
    ObjectFind(block);
    break;
  case 20:
    ObjectFindHandle(block);
    break;
  case 21:
    ObjectReadByIndex(block);
    break;
  case 22:
    ObjectRead(block);
    break;
  case 23:
    ObjectWriteByIndex(block);
    break;
  case 24:
    // The value comes from P3 here, not from P2 as in service 23; P2 is not read.
    block->status = ObjectStore(Low16(block->p1), block->p3);
    break;
  case 25:
    ObjectInfo(block);
    break;
  case 26:
    block->status = FbObjectSetBitsByIndex(Low16(block->p1), block->p2);
    break;
  case 27:
    block->status = FbObjectSetBits(Low16(block->p1), Low16(block->p2), block->p3);
    break;
  case 28:
    block->status = FbObjectClearBitsByIndex(Low16(block->p1), block->p2);
    break;
  case 29:
    block->status = FbObjectClearBits(Low16(block->p1), Low16(block->p2), block->p3);
    break;
  case 40:
    // The answer goes to R1 and the status stays 0, as for services 50, 51 and 60.
    block->r1 = FbEventLogPending();
    break;
  case 41:
    EventLogRead(block);
    break;
  case 42:
    block->status =
        FbEventLogWrite(Low16(block->p1), Low16(block->p2), static_cast<std::uint8_t>(block->p3),
                        static_cast<std::uint8_t>(block->p4), Low16(block->p5), block->p6);
    break;
  case 43:
    block->status = FbEventLogClear();
    break;
  case 50:
    block->r1 = FbMailboxReset(Mailbox(block->p1));
    break;
  case 51:
    block->r1 = FbMessagePending(Mailbox(block->p1));
    break;
  case 52:
    MessageGet(block);
    break;
  case 53:
    MessageSend(block);
    break;
  case 60:
    block->r1 = static_cast<std::uint32_t>(FbSystemTime());
    break;
  // Accepted without doing anything: the status stays 0, where an unlisted number gives 0xFFFF.
  case 100:
  case 101:
    break;
  default:
    block->status = kSyscallUnknownService;
    break;
  }
}

void ClearResults(SyscallBlock *block) {
  block->r1 = block->r2 = block->r3 = block->r4 = block->r5 = 0;
  block->status = 0;
}

} // namespace

extern "C" void SYSCALL(SyscallBlock *block) {
  if (!PlcRecordWritable(block))
    return;
  // Must precede Run, or results of the block's previous call would remain in fields the new
  // service leaves alone.
  ClearResults(block);
  Run(block);
}

extern "C" std::uint8_t SYSCALLinit(SyscallBlock *block, std::uint8_t flag) {
  // The flag is returned even when the block fails the check, so it does not tell the caller
  // whether anything was cleared.
  if (PlcRecordWritable(block))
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
