/*
 * Keeps CAN frames in arrival order on the framework's ring helpers and turns each helper's
 * outcome into 1 or 0 for the caller.
 */
#include "plclink/fieldio/canopen_master/frame_queue.h"

#include <cstring>

#include "plclink/kernel/fb_critical.h"
#include "plclink/kernel/fb_ring.h"

void FrameQueueInit(FrameQueue *queue) {
  FbCriticalScope critical(kFbCriticalInterrupts);
  FbRingEmpty(*queue, kFrameQueueCapacity);
}

std::uint16_t FrameQueuePut(FrameQueue *queue, std::uint16_t identifier, std::uint16_t flags,
                            const std::uint8_t *data) {
  // Zeroed first, so a short or remote frame carries no stale bytes: a data frame of length 3
  // copies three bytes and leaves five at 0.
  CanFrame frame{};
  frame.identifier = identifier;
  frame.flags = flags;
  if (data != nullptr) {
    std::memcpy(frame.data, data, CanFrameDataBytes(flags));
  }
  FbCriticalScope critical(kFbCriticalInterrupts);
  return FbRingAppend(*queue, queue->frames, frame) ? 1 : 0;
}

std::uint16_t FrameQueueGet(FrameQueue *queue, CanFrame *frame) {
  FbCriticalScope critical(kFbCriticalInterrupts);
  return FbRingTake(*queue, queue->frames, frame) ? 1 : 0;
}

std::uint16_t FrameQueueNotEmpty(FrameQueue *queue) {
  FbCriticalScope critical(kFbCriticalInterrupts);
  return FbRingPending(*queue) ? 1 : 0;
}
