#pragma once
// What the CANopen master's cycle hands to its command handling and its
// protocol engine: each message from the mailbox, each received frame of
// the line it serves, and the timed work of that line.

#include <cstdint>

#include "plclink/fieldio/can_records.h"
#include "plclink/kernel/fb_records.h"

// One message taken from the block's mailbox, oldest first.
void McmCommand(FbInstance *instance, McmLineTable *table, const FbMessage *message);

// One received frame of line `lineIndex`, oldest first.
void McmFrameDispatch(CanLine *line, FbInstance *instance, McmLineTable *table,
                      std::uint16_t identifier, std::uint16_t flags, const std::uint8_t *data,
                      std::uint16_t lineIndex);

// The timed work of the line the cycle serves, in this order: the SYNC
// timer, the PDOs that fall due, SDO time-outs, node supervision. `now` is
// the framework time read at the start of the cycle.
void McmSyncTimerStep(McmLineTable *table, CanLine *line, std::uint16_t lineIndex,
                      std::uint64_t now);
void McmPdoStep(McmLineTable *table, CanLine *line, std::uint16_t lineIndex, std::uint64_t now);
void McmSdoTimeoutStep(McmLineTable *table, CanLine *line, std::uint16_t lineIndex,
                       std::uint64_t now);
void McmGuardStep(FbInstance *instance, CanLine *line, std::uint16_t lineIndex);

// Until the protocol engine is built: how many frames each line has handed
// to McmFrameDispatch.
std::uint32_t McmFramesNoted(std::uint16_t lineIndex);
