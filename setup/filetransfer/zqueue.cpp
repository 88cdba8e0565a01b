/*
 * Keeps bytes in a ring where equal indices mean empty, so one of the 1024 slots stays unused. A
 * release store of head publishes an inserted byte to the reader, and a release store of tail
 * hands a slot back to the writer.
 */
#include "setup/filetransfer/zqueue.h"

namespace {

int Next(int index) {
  return (index + 1) % ZQUEUE::kSize;
}

// A head below tail has wrapped: head 2 and tail 1020 give 2 - 1020 + 1024 = 6.
int Count(int head, int tail) {
  return head >= tail ? head - tail : head - tail + ZQUEUE::kSize;
}

} // namespace

int zqueue_init(ZQUEUE *queue) {
  queue->head.store(0, std::memory_order_relaxed);
  queue->tail.store(0, std::memory_order_release);
  return 0;
}

int zqueue_insert(ZQUEUE *queue, int byte) {
  const int head = queue->head.load(std::memory_order_relaxed);
  const int next = Next(head);
  if (next == queue->tail.load(std::memory_order_acquire))
    return -1;
  queue->data[head] = static_cast<std::uint8_t>(byte);
  // Must follow the data store, or the reader could take a stale byte.
  queue->head.store(next, std::memory_order_release);
  return 0;
}

int zqueue_peek(ZQUEUE *queue) {
  const int tail = queue->tail.load(std::memory_order_relaxed);
  if (tail == queue->head.load(std::memory_order_acquire))
    return -1;
  return queue->data[tail];
}

int zqueue_extract(ZQUEUE *queue) {
  const int byte = zqueue_peek(queue);
  if (byte >= 0)
    queue->tail.store(Next(queue->tail.load(std::memory_order_relaxed)), std::memory_order_release);
  return byte;
}

int zqueue_full(ZQUEUE *queue) {
  return zqueue_status(queue) == ZQUEUE::kSize - 1 ? 1 : 0;
}

int zqueue_empty(ZQUEUE *queue) {
  return zqueue_status(queue) == 0 ? 1 : 0;
}

// The two loads are separate, so the count is only a snapshot while the other side is moving.
int zqueue_status(ZQUEUE *queue) {
  return Count(queue->head.load(std::memory_order_acquire),
               queue->tail.load(std::memory_order_acquire));
}
