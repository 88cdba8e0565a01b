#pragma once
// The CANopen master's command handling and protocol engine, as the block
// cycle calls them: each message from the mailbox, each received frame of
// the line it serves, and the timed work of that line.

#include <cstdint>

#include "plclink/fieldio/canopen_master/can_records.h"
#include "plclink/kernel/fb_records.h"

// One message taken from the block's mailbox, oldest first.
void McmCommand(FbInstance *instance, McmLineTable *table, const FbMessage *message);
// McmNodeInstall: installs or redefines the node the message names.
void McmNodeInstallRecord(McmLineTable *table, const FbMessage *message);

// One received frame of line `lineIndex`, oldest first: `data` holds its 8
// data bytes, 0 past the length its flags give (as the receive queue keeps
// them). NMT commands shorter than 2 bytes, SDO frames shorter than 8 and
// guarding data frames without their byte are dropped.
void McmFrameDispatch(CanLine *line, FbInstance *instance, McmLineTable *table,
                      std::uint16_t identifier, std::uint16_t flags, const std::uint8_t *data,
                      std::uint16_t lineIndex);

// The handlers the dispatcher calls. `pdo` is 1..4, `channel` 0 or 1; the
// SDO handlers take the 8 bytes of a whole SDO frame. A received PDO moves
// as 8 bytes, 0 past its `length`, which its messages carry in b.
void McmPdoReceive(CanLine *line, std::uint16_t lineIndex, int record, int pdo,
                   const std::uint8_t *data, unsigned length);
void McmNmtReceive(CanLine *line, std::uint16_t lineIndex, const std::uint8_t *data);
void McmSdoClientAnswer(CanLine *line, std::uint16_t lineIndex, int record,
                        const std::uint8_t *data);
void McmSdoServer(McmLineTable *table, CanLine *line, std::uint16_t lineIndex, int channel,
                  const std::uint8_t *data);
void McmGuardFrame(FbInstance *instance, CanLine *line, std::uint16_t lineIndex, int record,
                   bool remote, const std::uint8_t *data);

// NMT: the command sent by McmNmtCommand, and its effect on one record
// (also for commands received).
void McmNmtSend(CanLine *line, std::uint16_t lineIndex, int record, std::uint8_t command,
                bool allNodes);
void McmNmtApply(CanLine *line, std::uint16_t lineIndex, int record, std::uint8_t command);

// The SDO client's request of an McmSdoWrite* or McmSdoRead* message.
void McmSdoRequest(CanLine *line, const FbMessage *message);

// Supervision set-up of a record (after McmErrProtInit), `nowMs` framework
// milliseconds.
void McmGuardInit(CanNodeRecord *record, bool lineGuarding, std::uint64_t nowMs);

// PDO1 of every operational device with a transmit object (after a SYNC
// received); with `pdo2` also their PDO2 (McmSync 4).
void McmSyncPdoSend(McmLineTable *table, std::uint16_t lineIndex, bool pdo2 = false);

// The timed work of the line the cycle serves, in this order: the SYNC
// timer, the PDOs that fall due, SDO time-outs, node supervision. `now` is
// the framework time read at the start of the cycle.
void McmSyncTimerStep(McmLineTable *table, CanLine *line, std::uint16_t lineIndex,
                      std::uint64_t now);
void McmPdoStep(McmLineTable *table, CanLine *line, std::uint16_t lineIndex, std::uint64_t now);
void McmSdoTimeoutStep(McmLineTable *table, CanLine *line, std::uint16_t lineIndex,
                       std::uint64_t now);
void McmGuardStep(FbInstance *instance, CanLine *line, std::uint16_t lineIndex);
