#pragma once
// The ring counting shared by mailboxes, the event log and the CANopen
// master's frame queues: counts run 0..capacity and wrap, indices run
// 0..capacity-1, so a ring holds at most capacity elements. A ring header
// is any record with the fields of FbRingHeader (the frame queues keep them
// in a packed record). The capacity of the storage bounds every index,
// whatever the header in memory says, since PLC programs can write mailbox
// headers.

#include <cstdint>

#include "plclink/kernel/fb_records.h"

template <class Ring> void FbRingEmpty(Ring &ring, std::uint16_t capacity) {
  ring.readCount = 0;
  ring.writeCount = 0;
  ring.readIndex = 0;
  ring.writeIndex = 0;
  ring.capacity = capacity;
}

template <class Ring> bool FbRingPending(const Ring &ring) {
  return ring.readCount != ring.writeCount;
}

// Appends one element, the slot before the counters; false when the ring is
// full (or its header is damaged).
template <class Ring, class T, std::uint16_t N>
bool FbRingAppend(Ring &ring, T (&slots)[N], const T &element) {
  std::uint16_t next = ring.writeCount + 1;
  if (next > N) {
    next = 0;
  }
  if (next == ring.readCount || ring.writeIndex >= N) {
    return false;
  }
  slots[ring.writeIndex] = element;
  ring.writeIndex = ring.writeIndex + 1 == N ? 0 : ring.writeIndex + 1;
  ring.writeCount = next;
  return true;
}

// Takes the oldest element; false when the ring is empty (or damaged).
template <class Ring, class T, std::uint16_t N> bool FbRingTake(Ring &ring, T (&slots)[N], T *out) {
  if (!FbRingPending(ring) || ring.readIndex >= N) {
    return false;
  }
  if (out != nullptr) {
    *out = slots[ring.readIndex];
  }
  ring.readIndex = ring.readIndex + 1 == N ? 0 : ring.readIndex + 1;
  ring.readCount = ring.readCount + 1 > N ? 0 : ring.readCount + 1;
  return true;
}
