#pragma once
// Block link A: requests of the programming system arrive in blocks of at
// most 128 bytes, each acknowledged, and reach the online service dispatcher
// whole; answers leave the same way. Downloads of program code stream block
// by block into a code memory. Polled from the PLC loop thread only.

#include <cstdint>

// One poll step: at most one transport read and one frame handled; while a
// download streams into the code memory, the blocks that follow as well
// (see README.md).
void BlockLinkPoll();
// With reopen set opens the transport first; then forgets any frame,
// request and answer in progress and ends the link's activity.
void BlockLinkReset(std::uint8_t reopen);

// The steps of a poll, on the frame just completed.
bool BlockLinkReceiveBlock();
bool BlockLinkSendAnswer();
// The code of an acknowledge frame for `block`; kLinkNak for any other frame.
std::uint16_t BlockLinkAckCheck(std::uint16_t block);
void BlockLinkSendAck(std::uint16_t code, std::uint16_t block);

// True when the link has no peer at work: no block header since its last
// reset, or none for the silence time.
bool BlockLinkIdle();
// True while a request is being received into the request buffer or the
// code memory.
bool BlockLinkRequestOpen();
