#pragma once
// The CANopen master's frame queues: 500 frames each, shared between the
// line's interrupt handler and the block cycle. Every operation holds the
// framework's critical section at level 7, which keeps the line's handler
// out while it runs.

#include <cstdint>

#include "plclink/fieldio/canopen_master/can_records.h"

void FrameQueueInit(FrameQueue *queue);
// 0 when full; else stores the frame with the data bytes its flags give
// (CanFrameDataBytes), zeros after them, and returns 1.
std::uint16_t FrameQueuePut(FrameQueue *queue, std::uint16_t identifier, std::uint16_t flags,
                            const std::uint8_t *data);
// 0 when empty; else copies out the oldest frame and returns 1.
std::uint16_t FrameQueueGet(FrameQueue *queue, CanFrame *frame);
std::uint16_t FrameQueueNotEmpty(FrameQueue *queue);
