#pragma once
// The online service dispatcher as the links call it.

#include <cstdint>

#include "plclink/online/links/online_buffers.h"

// Serves the request in RequestBuffer, builds the answer in AnswerBuffer, sets
// AnswerPending and returns the answer length.
std::uint32_t OnlineServiceDispatch(std::uint32_t requestLength);

// The extended groups 'P' and 'Q' (the request's first byte).
std::uint32_t PlcExtServiceDispatch(const std::uint8_t *request, std::uint8_t *answer,
                                    std::uint32_t length);

// Ends the online session: PLC released from a halt, debugging and forcing
// cleared, AnswerPending cleared and both links reset.
void OnlineLogout();

// While the PLC stands at a breakpoint (PlcState 2): capture points
// disarmed, serves both links until a service lets the program run again or
// the loop thread is to end. The halt arms the capture points again.
void HaltedCommLoop();

// A link went silent: its session and its state end; the whole logout
// follows only when the other link has no peer at work either, so that a
// client that went away cannot undo what another one still does.
void OnlineLinkSilent(OnlineLink link);

// A link lost its peer: a new one must log in again.
void OnlineSessionEnd(OnlineLink link);
