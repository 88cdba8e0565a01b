/*
 * Keeps records of varying length in order inside one buffer, each in a single unbroken piece, so
 * that a reader gets a plain pointer. Put appends at writeOffset or goes back to offset 0, Peek
 * and Drop work on the oldest record, and the scan walks the same descriptors without taking any.
 * The count, not the offsets, tells full from empty. A pointer into the buffer holds until its
 * record is dropped; after that Put may write over it.
 */
#include "plclink/fieldio/netvar/net_queue.h"

#include <cstring>

void NetQueueInit(NetQueue *queue, NetQueueDescriptor *descriptors, std::uint32_t capacity,
                  std::uint8_t *buffer, std::uint32_t bufferSize) {
  *queue = NetQueue{};
  queue->descriptors = descriptors;
  queue->capacity = capacity;
  queue->buffer = buffer;
  queue->bufferSize = bufferSize;
}

bool NetQueuePut(NetQueue *queue, const std::uint8_t head[kNetRecordHeadSize],
                 const std::uint8_t *data, std::uint32_t length) {
  // Subtracting on this side keeps a huge length from overflowing a sum; bufferSize must be at
  // least 16 for it.
  if (queue->count == queue->capacity || length > queue->bufferSize - kNetRecordHeadSize)
    return false;
  const std::uint32_t size = kNetRecordHeadSize + length;
  if (queue->count == 0) {
    // Nothing unread: start again at the front, so that a lone big record fits.
    queue->writeOffset = queue->readOffset = 0;
    queue->wrapped = 0;
  }
  std::uint32_t offset = queue->writeOffset;
  bool wraps = false;
  // With a buffer of 100, the oldest record at 40 and writeOffset 90, a record of 20 goes to
  // offset 0 and one of 45 is refused. Ending exactly at 40 is allowed.
  if (size > queue->bufferSize - offset) {
    if (queue->wrapped)
      return false;
    offset = 0;
    wraps = true;
  }
  // While wrapped (or about to be), the free room ends where the oldest
  // unread record starts.
  if ((queue->wrapped || wraps) && queue->count > 0 && offset + size > queue->readOffset)
    return false;
  std::uint8_t *record = queue->buffer + offset;
  std::memcpy(record, head, kNetRecordHeadSize);
  if (length > 0)
    std::memcpy(record + kNetRecordHeadSize, data, length);
  queue->descriptors[queue->writeIndex] = {record, size};
  queue->writeIndex = (queue->writeIndex + 1) % queue->capacity;
  ++queue->count;
  if (wraps)
    queue->wrapped = 1;
  queue->lastWriteOffset = offset;
  queue->writeOffset = offset + size;
  return true;
}

std::uint8_t *NetQueuePeek(const NetQueue *queue, std::uint32_t *length) {
  if (queue->count == 0)
    return nullptr;
  const NetQueueDescriptor &d = queue->descriptors[queue->readIndex];
  *length = d.length;
  return d.record;
}

void NetQueueDrop(NetQueue *queue) {
  if (queue->count == 0)
    return;
  queue->readIndex = (queue->readIndex + 1) % queue->capacity;
  --queue->count;
  if (queue->count == 0) {
    queue->readOffset = queue->writeOffset = 0;
    queue->wrapped = 0;
    return;
  }
  const std::uint32_t next =
      static_cast<std::uint32_t>(queue->descriptors[queue->readIndex].record - queue->buffer);
  if (next < queue->readOffset)
    queue->wrapped = 0; // the reader has followed the writer to the front
  queue->readOffset = next;
}

void NetQueueScanStart(NetQueue *queue) {
  queue->scanIndex = 0;
  queue->scanWrapped = 0;
}

std::uint8_t *NetQueueScanNext(NetQueue *queue, std::uint32_t *length) {
  // scanIndex counts from the oldest record, so a Drop between two steps makes the scan pass over
  // one record.
  if (queue->scanIndex >= queue->count)
    return nullptr;
  std::uint32_t index = queue->readIndex + queue->scanIndex++;
  if (index >= queue->capacity) {
    index -= queue->capacity;
    queue->scanWrapped = 1;
  }
  const NetQueueDescriptor &d = queue->descriptors[index];
  *length = d.length;
  return d.record;
}
