#pragma once
// The ring counting shared by mailboxes and the event log. The capacity of
// the storage bounds every index, whatever the header in memory says, since
// PLC programs can write mailbox headers.

#include <cstdint>

#include "plclink/kernel/fb_records.h"

inline void FbRingEmpty(FbRingHeader &ring, std::uint16_t capacity) {
  ring.readCount = 0;
  ring.writeCount = 0;
  ring.readIndex = 0;
  ring.writeIndex = 0;
  ring.capacity = capacity;
}

inline bool FbRingPending(const FbRingHeader &ring) {
  return ring.readCount != ring.writeCount;
}

// Appends one element; false when the ring is full (or its header is damaged).
template <class T, std::uint16_t N>
bool FbRingAppend(FbRingHeader &ring, T (&slots)[N], const T &element) {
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
template <class T, std::uint16_t N> bool FbRingTake(FbRingHeader &ring, T (&slots)[N], T *out) {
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
