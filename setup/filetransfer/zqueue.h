#pragma once
// The receive ring of the file-transfer service: the serial driver's receive
// callback (interrupt context) writes, the "ZModem" thread reads. One
// producer and one consumer, each moving only its own index; the indices are
// atomic so that a byte is stored before the reader can see the index that
// covers it, and taken before the writer can reuse its slot.

#include <atomic>
#include <cstdint>

struct ZQUEUE {
  static constexpr int kSize = 1024;
  std::atomic<int> head{0}; // next slot to write
  std::atomic<int> tail{0}; // next slot to read
  std::uint8_t data[kSize];
};

// head = tail = 0; result 0. Only while neither side is active.
int zqueue_init(ZQUEUE *queue);
// -1 when 1023 bytes are queued, else stores the byte; result 0.
int zqueue_insert(ZQUEUE *queue, int byte);
// The oldest byte (0..255), or -1 when empty.
int zqueue_extract(ZQUEUE *queue);
// The oldest byte without taking it, or -1 when empty (reader side only).
int zqueue_peek(ZQUEUE *queue);
int zqueue_full(ZQUEUE *queue);
int zqueue_empty(ZQUEUE *queue);
// The number of queued bytes.
int zqueue_status(ZQUEUE *queue);
