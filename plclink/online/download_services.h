#pragma once
// The services that complete downloads and online changes, load the POU
// overlay and the I/O configuration, commit the boot project and load the
// symbol file. Each reads its request (`length` bytes) from RequestBuffer,
// writes its answer to AnswerBuffer and returns the answer's length.

#include <cstdint>

// 34, 100 and 128: the completion's status and, behind it, the names the
// binding could not bind.
std::uint32_t SvcOnlineChange(std::uint32_t length);
std::uint32_t SvcDownload(std::uint32_t length);
std::uint32_t SvcDownload128(std::uint32_t length);
// 40
std::uint32_t SvcPouOverlay(std::uint32_t length);
// 45
std::uint32_t SvcConfigDownload(std::uint32_t length);
// 65
std::uint32_t SvcBootProjectCommit(std::uint32_t length);
// 67
std::uint32_t SvcLoadSymbols(std::uint32_t length);
