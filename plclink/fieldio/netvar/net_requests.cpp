// The network variables' datagram traffic: filing received datagrams, the
// pending-request table, the server side's request queues and answers, and
// the telegram queues.
#include <algorithm>
#include <cstring>

#include "host/kernel/clock.h"
#include "host/kernel/memory_check.h"
#include "plclink/fieldio/netvar/net_unit.h"
#include "plclink/fieldio/netvar/net_wire.h"

using namespace winsock;

namespace {

// Builds a record head as an IPv4 socket address: family, port at 2, address at 4, the rest zero.
// Port and address are copied byte for byte, so HeadPeer gets them back in the byte order NetPeer
// had.
void PeerHead(const NetPeer &peer, std::uint8_t head[kNetRecordHeadSize]) {
  std::memset(head, 0, kNetRecordHeadSize);
  StoreU16(head, AF_INET);
  std::memcpy(head + 2, &peer.port, 2);
  std::memcpy(head + 4, &peer.address, 4);
}

NetPeer HeadPeer(const std::uint8_t *head) {
  NetPeer peer;
  std::memcpy(&peer.port, head + 2, 2);
  std::memcpy(&peer.address, head + 4, 4);
  return peer;
}

// The five values together are the key of a request; the peer's port is not part of it. Entries
// that were answered, failed or timed out still match until they are cleared.
bool SameRequest(const NetPendingRequest &entry, std::uint16_t kind, std::uint32_t address,
                 std::uint32_t tag, std::uint32_t index, std::uint32_t subindex) {
  return entry.state != kNetStateFree && entry.kind == kind && entry.address == address &&
         entry.tag == tag && entry.index == index && entry.subindex == subindex;
}

// Notes a request as pending; its slot, or -1 when refused (a duplicate, or
// every entry in use). Under the lock.
int NotePending(NetUnit &unit, std::uint16_t kind, std::uint32_t address, std::uint32_t tag,
                std::uint32_t index, std::uint32_t subindex, const std::uint8_t *data,
                std::uint32_t timeout) {
  // The search goes on after a free slot is found, because a duplicate may lie further back.
  int free = -1;
  for (std::uint32_t i = 0; i < kNetPendingRequests; ++i) {
    if (SameRequest(unit.pending[i], kind, address, tag, index, subindex))
      return -1;
    if (free < 0 && unit.pending[i].state == kNetStateFree)
      free = static_cast<int>(i);
  }
  if (free < 0)
    return -1;
  NetPendingRequest &entry = unit.pending[free];
  entry = {};
  entry.address = address;
  entry.tag = tag;
  entry.index = index;
  entry.subindex = subindex;
  entry.kind = kind;
  entry.state = kNetStatePending;
  entry.start = GetTickCount();
  entry.data = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(data));
  entry.timeout = timeout;
  // The flag lives outside the entry and survives its clearing; a leftover true would send this
  // answer down the PLC memory path.
  unit.answerToPlc[free] = false;
  return free;
}

// Finds the pending request that an answer belongs to and stores the outcome there. The data waits
// in answerData until NetRequestStatus delivers it. No size is passed in, so NetCheckDatagram must
// have accepted the datagram first, as NetDispatch sees to.
void RecordAnswer(NetUnit &unit, const NetPeer &peer, const std::uint8_t *datagram) {
  const std::uint32_t kind = LoadU32(datagram);
  const std::uint32_t status = LoadU32(datagram + 4);
  const std::uint16_t pendingKind = kind == kNetReadAnswer ? kNetKindRead : kNetKindWrite;
  NetLock hold;
  for (std::uint32_t i = 0; i < kNetPendingRequests; ++i) {
    NetPendingRequest &entry = unit.pending[i];
    // The clock is not looked at: a late answer still counts if no status call has marked the
    // entry as timed out before.
    if (entry.state != kNetStatePending ||
        !SameRequest(entry, pendingKind, peer.address, LoadU32(datagram + 8),
                     LoadU32(datagram + 12), LoadU32(datagram + 16)))
      continue;
    if (status != kNetStatusOk) {
      entry.state = kNetStateFailed;
    } else if (kind == kNetReadAnswer) {
      const std::uint32_t length = LoadU32(datagram + 24);
      // Too much data fails the request instead of being cut: with a size of 4, an answer of 8
      // bytes copies nothing. The second limit guards answerData, whatever size the caller gave.
      if (length > entry.size || length > kNetMaxReadData) {
        entry.state = kNetStateFailed;
      } else {
        std::memcpy(unit.answerData[i], datagram + kNetReadAnswerHead, length);
        entry.result = length;
        entry.state = kNetStateAnswered;
      }
    } else {
      entry.state = kNetStateAnswered;
    }
    return;
  }
  ++unit.drops.unawaitedAnswer;
}

// A request's first four words: kind, tag, index, subindex.
void RequestHead(std::uint8_t *datagram, std::uint32_t kind, std::uint32_t tag, std::uint32_t index,
                 std::uint32_t subindex) {
  StoreU32(datagram, kind);
  StoreU32(datagram + 4, tag);
  StoreU32(datagram + 8, index);
  StoreU32(datagram + 12, subindex);
}

// Copies an answered read's data where its caller asked for it, once.
void DeliverAnswer(NetUnit &unit, std::uint32_t i) {
  NetPendingRequest &entry = unit.pending[i];
  // A separate answer buffer goes before the data pointer; with both null the answer is only
  // reported.
  const std::uint32_t target = entry.answer ? entry.answer : entry.data;
  if (target == 0 || entry.result == 0) {
    entry.answer = entry.data = 0;
    return;
  }
  // PLC memory may have gone since the request, so the copy uses the checked write; a failed one
  // is counted and the state stays answered. An ordinary buffer is written directly and must exist
  // until the status call that delivers.
  if (unit.answerToPlc[i]) {
    if (host::MemoryRegionWrite(target, unit.answerData[i], entry.result) !=
        host::RegionCopy::kDone)
      ++unit.drops.unreachableVariable;
  } else {
    std::memcpy(reinterpret_cast<void *>(std::uintptr_t(target)), unit.answerData[i], entry.result);
  }
  // With no target left, further status calls report the answer without copying it again.
  entry.answer = entry.data = 0;
}

} // namespace

void NetRequestsReset() {
  NetUnit &unit = TheNetUnit();
  NetQueueInit(&unit.readRequests, unit.readDescriptors, 20, unit.readBuffer,
               sizeof unit.readBuffer);
  NetQueueInit(&unit.writeRequests, unit.writeDescriptors, 20, unit.writeBuffer,
               sizeof unit.writeBuffer);
  NetQueueInit(&unit.received, unit.receivedDescriptors, 40, unit.receivedBuffer,
               sizeof unit.receivedBuffer);
  NetQueueInit(&unit.toSend, unit.toSendDescriptors, 40, unit.toSendBuffer,
               sizeof unit.toSendBuffer);
  for (NetPendingRequest &entry : unit.pending)
    entry = {};
  // A leftover current would make the next NetNextRequest drop a record that was not handed out
  // yet.
  unit.current = nullptr;
  unit.currentPeer = {};
}

// Sorts a received datagram: refused ones are only counted by reason, answers go to the pending
// table, requests and telegrams are queued behind a head that names the sender. A full queue loses
// the new datagram and keeps the older ones.
void NetDispatch(const NetPeer &peer, const std::uint8_t *datagram, std::uint32_t size) {
  NetUnit &unit = TheNetUnit();
  switch (NetCheckDatagram(datagram, size)) {
  case NetDatagramCheck::kGood:
    break;
  case NetDatagramCheck::kShort: {
    NetLock hold;
    ++unit.drops.shortDatagram;
    return;
  }
  case NetDatagramCheck::kBadLength: {
    NetLock hold;
    ++unit.drops.badLength;
    return;
  }
  case NetDatagramCheck::kUnknownKind: {
    NetLock hold;
    ++unit.drops.unknownKind;
    return;
  }
  }
  const std::uint32_t kind = LoadU32(datagram);
  if (kind == kNetReadAnswer || kind == kNetWriteAnswer) {
    RecordAnswer(unit, peer, datagram);
    return;
  }
  NetQueue *queue = kind == kNetReadRequest    ? &unit.readRequests
                    : kind == kNetWriteRequest ? &unit.writeRequests
                                               : &unit.received;
  std::uint8_t head[kNetRecordHeadSize];
  PeerHead(peer, head);
  NetLock hold;
  if (!NetQueuePut(queue, head, datagram, size))
    ++unit.drops.queueFull;
}

// Requests of this station --------------------------------------------------

std::uint8_t NetReadRequest(std::uint32_t address, std::uint32_t tag, std::uint32_t index,
                            std::uint32_t subindex, std::uint8_t *data, std::uint8_t *answer,
                            std::uint32_t size, std::uint32_t, std::uint32_t,
                            std::uint32_t timeout) {
  NetUnit &unit = TheNetUnit();
  if (!unit.running)
    return 0;
  {
    // The entry is noted before the datagram leaves, so that even the quickest answer finds it.
    // Target and size are set under the same lock; an answer coming in between would meet a size
    // of 0 and fail.
    NetLock hold;
    int slot = NotePending(unit, kNetKindRead, address, tag, index, subindex, data, timeout);
    if (slot < 0)
      return 0;
    unit.pending[slot].answer =
        static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(answer));
    unit.pending[slot].size = size;
  }
  std::uint8_t datagram[kNetReadRequestSize];
  RequestHead(datagram, kNetReadRequest, tag, index, subindex);
  // The outcome of the send is not looked at: a lost request shows up as a timeout.
  NetSendTo(unit.socketA, address, datagram, sizeof datagram);
  return 1;
}

std::uint8_t NetWriteRequest(std::uint32_t address, std::uint32_t tag, std::uint32_t index,
                             std::uint32_t subindex, const std::uint8_t *data, std::uint32_t length,
                             std::uint8_t type, std::uint32_t, std::uint32_t timeout) {
  NetUnit &unit = TheNetUnit();
  if (!unit.running || length > kNetMaxDatagram - 40 || (length > 0 && !data))
    return 0;
  {
    NetLock hold;
    int slot = NotePending(unit, kNetKindWrite, address, tag, index, subindex, data, timeout);
    if (slot < 0)
      return 0;
    // For a write the result is its own length from the start, and RecordAnswer leaves it alone.
    // The entry's data pointer goes unused, since only reads are delivered.
    unit.pending[slot].result = length;
  }
  std::uint8_t datagram[kNetMaxDatagram];
  RequestHead(datagram, kNetWriteRequest, tag, index, subindex);
  StoreU16(datagram + 16, kNetDataTag);
  StoreU16(datagram + 18, type);
  StoreU32(datagram + 20, length);
  if (length > 0)
    std::memcpy(datagram + kNetWriteRequestHead, data, length);
  NetSendTo(unit.socketA, address, datagram, kNetWriteRequestHead + length);
  return 1;
}

// Polls one request, and this poll is what times it out or delivers its data, so a request must be
// polled to come to an end. The free state means that no such request is noted or the unit is not
// running; value is then left as it was.
std::uint32_t NetRequestStatus(std::uint32_t address, std::uint32_t tag, std::uint32_t index,
                               std::uint32_t subindex, BOOL consume, std::uint16_t kind,
                               std::uint32_t *value, std::uint32_t) {
  NetUnit &unit = TheNetUnit();
  if (!unit.running)
    return kNetStateFree;
  NetLock hold;
  for (std::uint32_t i = 0; i < kNetPendingRequests; ++i) {
    NetPendingRequest &entry = unit.pending[i];
    if (!SameRequest(entry, kind, address, tag, index, subindex))
      continue;
    // Unsigned subtraction holds when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32 ms. With
    // a timeout of 200, 200 ms is still pending and 201 is not.
    if (entry.state == kNetStatePending &&
        static_cast<std::uint32_t>(GetTickCount() - entry.start) > entry.timeout)
      entry.state = kNetStateTimedOut;
    if (entry.state == kNetStateAnswered && kind == kNetKindRead)
      DeliverAnswer(unit, i);
    if (value)
      *value = entry.result;
    const std::uint32_t state = entry.state;
    // A pending entry is kept even when consume is set, since its answer may still come; it holds
    // its slot until a later consuming call finds it finished.
    if (consume && state != kNetStatePending)
      entry = {};
    return state;
  }
  return kNetStateFree;
}

// Marks the newest pending read as one whose answer goes to PLC memory.
void NetMarkAnswerToPlc(std::uint32_t address, std::uint32_t tag, std::uint32_t index,
                        std::uint32_t subindex) {
  // Has to follow the read request, because noting a request sets the flag to false.
  NetUnit &unit = TheNetUnit();
  NetLock hold;
  for (std::uint32_t i = 0; i < kNetPendingRequests; ++i)
    if (unit.pending[i].state == kNetStatePending &&
        SameRequest(unit.pending[i], kNetKindRead, address, tag, index, subindex))
      unit.answerToPlc[i] = true;
}

// Requests of other stations ------------------------------------------------

BOOL NetNextRequest(std::uint32_t *tag, std::uint32_t *index, std::uint32_t *subindex,
                    const std::uint8_t **data, std::uint32_t *length, std::uint16_t *type) {
  NetUnit &unit = TheNetUnit();
  if (!unit.running)
    return FALSE;
  NetLock hold;
  // The record handed out last time is dropped only now, because the data pointer given to the
  // caller leads into the queue.
  if (unit.current)
    NetQueueDrop(unit.current);
  unit.current = nullptr;
  std::uint32_t size;
  // Reads go first: a write is handed out only when no read waits.
  std::uint8_t *record = NetQueuePeek(&unit.readRequests, &size);
  NetQueue *queue = &unit.readRequests;
  if (!record) {
    record = NetQueuePeek(&unit.writeRequests, &size);
    queue = &unit.writeRequests;
  }
  if (!record)
    return FALSE;
  const std::uint8_t *datagram = record + kNetRecordHeadSize;
  unit.current = queue;
  unit.currentPeer = HeadPeer(record);
  *tag = LoadU32(datagram + 4);
  *index = LoadU32(datagram + 8);
  *subindex = LoadU32(datagram + 12);
  // A null data pointer marks a read. A write gives a non-null one even when its length is 0.
  if (queue == &unit.readRequests) {
    *data = nullptr;
    *length = 0;
    *type = 0;
  } else {
    *type = LoadU16(datagram + 18);
    *length = LoadU32(datagram + 20);
    *data = datagram + kNetWriteRequestHead;
  }
  return TRUE;
}

void NetAnswer(std::uint32_t tag, std::uint32_t index, std::uint32_t subindex,
               const std::uint8_t *data, std::uint32_t length, std::uint16_t type) {
  NetUnit &unit = TheNetUnit();
  if (!unit.running)
    return;
  NetPeer peer;
  {
    NetLock hold;
    if (!unit.current)
      return;
    peer = unit.currentPeer;
  }
  std::uint8_t datagram[kNetMaxDatagram];
  StoreU32(datagram + 8, tag);
  StoreU32(datagram + 12, index);
  StoreU32(datagram + 16, subindex);
  std::uint32_t size = kNetAnswerSize;
  // The arguments choose the answer: length 1 with null data is a failed write, length 1 with data
  // of type 0 a done write, null data with length 0 a failed read. The rest is read data, so one
  // byte of type 5 goes out as a read answer.
  if (length == 1 && (data ? type == 0 : true)) {
    StoreU32(datagram, kNetWriteAnswer);
    StoreU32(datagram + 4, data ? kNetStatusOk : kNetStatusFailed);
  } else if (!data && length == 0) {
    StoreU32(datagram, kNetReadAnswer);
    StoreU32(datagram + 4, kNetStatusFailed);
  } else {
    length = std::min(length, kNetMaxReadData);
    StoreU32(datagram, kNetReadAnswer);
    StoreU32(datagram + 4, kNetStatusOk);
    StoreU16(datagram + 20, kNetDataTag);
    StoreU16(datagram + 22, type);
    StoreU32(datagram + 24, length);
    if (data && length > 0)
      std::memcpy(datagram + kNetReadAnswerHead, data, length);
    else
      length = 0;
    StoreU32(datagram + 24, length);
    size = kNetReadAnswerHead + length;
  }
  NetSendTo(unit.socketA, peer.address, datagram, size);
}

// Telegrams ------------------------------------------------------------------

std::uint8_t NetSendTelegram(std::uint32_t number, std::uint32_t second, std::uint32_t third,
                             const std::uint8_t *data, std::uint32_t length, std::uint8_t replace) {
  NetUnit &unit = TheNetUnit();
  if (!unit.running || length > kNetMaxDatagram - kNetTelegramHead || (length > 0 && !data))
    return 0;
  NetLock hold;
  if (replace) {
    // Only a queued telegram of the same number and length takes the new
    // data: a shorter one would cut it, a longer one keep stale bytes.
    NetQueueScanStart(&unit.toSend);
    std::uint32_t size;
    while (std::uint8_t *record = NetQueueScanNext(&unit.toSend, &size)) {
      std::uint8_t *datagram = record + kNetRecordHeadSize;
      // The second and third words are neither compared nor updated: the queued telegram keeps its
      // own, and its place in the queue. With no match the telegram is queued as a new one.
      if (LoadU32(datagram + 4) == number && LoadU32(datagram + 16) == length) {
        if (length > 0)
          std::memcpy(datagram + kNetTelegramHead, data, length);
        return 1;
      }
    }
  }
  std::uint8_t datagram[kNetMaxDatagram];
  StoreU32(datagram, kNetTelegram);
  StoreU32(datagram + 4, number);
  StoreU32(datagram + 8, second);
  StoreU32(datagram + 12, third);
  StoreU32(datagram + 16, length);
  if (length > 0)
    std::memcpy(datagram + kNetTelegramHead, data, length);
  std::uint8_t head[kNetRecordHeadSize] = {};
  return NetQueuePut(&unit.toSend, head, datagram, kNetTelegramHead + length) ? 1 : 0;
}

BOOL NetReceiveTelegram(std::uint32_t *number, std::uint32_t *second, std::uint32_t *third,
                        std::uint8_t *buffer, std::uint32_t size, std::uint32_t *length) {
  NetUnit &unit = TheNetUnit();
  if (!unit.running)
    return FALSE;
  NetLock hold;
  std::uint32_t recordSize;
  const std::uint8_t *record = NetQueuePeek(&unit.received, &recordSize);
  if (!record)
    return FALSE;
  const std::uint8_t *datagram = record + kNetRecordHeadSize;
  *number = LoadU32(datagram + 4);
  *second = LoadU32(datagram + 8);
  *third = LoadU32(datagram + 12);
  *length = LoadU32(datagram + 16);
  // length reports the whole telegram even if the buffer is smaller: with size 8 and 20 bytes of
  // data, 8 are copied and the other 12 go with the record. Without a buffer the telegram is taken
  // all the same.
  if (buffer)
    std::memcpy(buffer, datagram + kNetTelegramHead, std::min(size, *length));
  NetQueueDrop(&unit.received);
  return TRUE;
}
