#pragma once
// Messages between blocks: 24-byte records posted to the ring of an
// instance or of a private mailbox block (same layout as an instance up to
// the end of its ring). Results: 1 done, 0 not done.
//
// A target must be the mailbox of a live instance or a private mailbox made
// by FbMailboxInit and not yet released; any other address is refused
// without being touched.

#include <cstdint>

#include "plclink/kernel/fb_records.h"

// Messages from this code on are not copied to the monitor instance.
constexpr std::uint16_t kFbMonitorCodeLimit = 61000;

std::uint16_t FbMessagePost(FbInstance *target, FbMessage *message);
std::uint16_t FbMessageSend(FbInstance *target, std::uint16_t code, std::uint16_t a,
                            std::uint16_t b, std::uint32_t c, std::uint32_t d);
std::uint16_t FbMessageBroadcast(FbMessage *message);
std::uint16_t FbMessageBroadcastArgs(std::uint16_t code, std::uint16_t a, std::uint16_t b,
                                     std::uint32_t c, std::uint32_t d);
std::uint16_t FbMessageGet(FbInstance *mailbox, FbMessage *out);
std::uint16_t FbMessagePending(FbInstance *mailbox);

// Makes block a private mailbox: empty, capacity 300, messages cleared.
std::uint16_t FbMailboxInit(FbInstance *block);
// Empties a mailbox; its messages are not cleared.
std::uint16_t FbMailboxReset(FbInstance *mailbox);
// Withdraws a private mailbox before its owner frees it: later posts to it
// fail.
std::uint16_t FbMailboxRelease(FbInstance *block);
