#pragma once
// The network-variable unit's record queues: a descriptor table of {record,
// length} entries over one data buffer, filled front to back and wrapping to
// offset 0 when a record does not fit before the end. Each record is a
// 16-byte head (the peer's IPv4 socket address) followed by a datagram.
// The queues themselves take no lock: the unit holds its critical section
// around every call.

#include <cstdint>

struct NetQueueDescriptor {
  std::uint8_t *record;
  std::uint32_t length;
};

struct NetQueue {
  NetQueueDescriptor *descriptors;
  std::uint32_t capacity;
  std::uint32_t readIndex;
  std::uint32_t writeIndex;
  std::uint32_t wrapped; // unread data runs past the buffer end back to offset 0
  std::uint8_t *buffer;
  std::uint32_t bufferSize;
  std::uint32_t writeOffset; // where the next record goes
  std::uint32_t readOffset;  // where the oldest record starts
  std::uint32_t lastWriteOffset;
  std::uint32_t scanIndex; // the second read cursor, for scanning without taking
  std::uint32_t scanWrapped;
  std::uint32_t count;
};

constexpr std::uint32_t kNetRecordHeadSize = 16;

void NetQueueInit(NetQueue *queue, NetQueueDescriptor *descriptors, std::uint32_t capacity,
                  std::uint8_t *buffer, std::uint32_t bufferSize);
// Appends a record of the head and length data bytes; false when every
// descriptor is in use or the record would overwrite unread data.
bool NetQueuePut(NetQueue *queue, const std::uint8_t head[kNetRecordHeadSize],
                 const std::uint8_t *data, std::uint32_t length);
// The oldest record (nullptr when empty); its length with the head.
std::uint8_t *NetQueuePeek(const NetQueue *queue, std::uint32_t *length);
void NetQueueDrop(NetQueue *queue);
// The scan cursor: starts at the oldest record; each next gives one record,
// oldest first, without taking it (nullptr after the newest).
void NetQueueScanStart(NetQueue *queue);
std::uint8_t *NetQueueScanNext(NetQueue *queue, std::uint32_t *length);
