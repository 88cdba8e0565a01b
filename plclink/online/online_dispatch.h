#pragma once
// The online service dispatcher as the links call it.

#include <cstdint>

// Serves the request in RequestBuffer, builds the answer in AnswerBuffer, sets
// AnswerPending and returns the answer length.
std::uint32_t OnlineServiceDispatch(std::uint32_t requestLength);

// Ends the online session: clears AnswerPending and resets both links.
void OnlineLogout();
