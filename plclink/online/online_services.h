#pragma once
// The services of the dispatcher's table that are built. Each reads its
// request (`length` bytes) from RequestBuffer, writes its answer to
// AnswerBuffer and returns the answer's length.

#include <cstdint>

// Online status words.
constexpr std::uint16_t kStatusOk = 0;
constexpr std::uint16_t kStatusNotFound = 12;
constexpr std::uint16_t kStatusRefused = 50;
constexpr std::uint16_t kStatusNotDefined = 51;
// Download completion: a fixup outside the code; code, data or retain data
// larger than the memory that must hold it.
constexpr std::uint16_t kStatusOutside = 60;
constexpr std::uint16_t kStatusCodeSize = 61;
constexpr std::uint16_t kStatusDataSize = 62;
constexpr std::uint16_t kStatusRetainSize = 63;
// An entry of a variable write had no address that may be written.
constexpr std::uint16_t kStatusBadAddress = 70;
constexpr std::uint16_t kStatusFileError = 80;

// Copies a text (null: empty) and its NUL, at most 79 characters; returns
// the bytes written.
std::uint32_t AnswerText(std::uint8_t *to, const char *text);

// The answer that is the status word alone.
std::uint32_t AnswerStatus(std::uint16_t status);

std::uint32_t SvcLogin(std::uint32_t length);
std::uint32_t SvcLogout(std::uint32_t length);
std::uint32_t SvcRun(std::uint32_t length);
std::uint32_t SvcStop(std::uint32_t length);
std::uint32_t SvcRunToPositions(std::uint32_t length);
std::uint32_t SvcStatus(std::uint32_t length);
std::uint32_t SvcProjectInfo(std::uint32_t length);
std::uint32_t SvcZeroBlock(std::uint32_t length);
std::uint32_t SvcReset(std::uint32_t length);
std::uint32_t SvcSingleCycle(std::uint32_t length);
std::uint32_t SvcLastError(std::uint32_t length);
std::uint32_t SvcExtGroup(std::uint32_t length);
// Debugging: 12 and 13 take u8 code, u8, u16 POU, u16 offset.
std::uint32_t SvcSetBreakpoint(std::uint32_t length);
std::uint32_t SvcDeleteBreakpoint(std::uint32_t length);
std::uint32_t SvcDeleteAllBreakpoints(std::uint32_t length);
std::uint32_t SvcCallStack(std::uint32_t length);
std::uint32_t SvcDefineCapturePoints(std::uint32_t length);
std::uint32_t SvcDeleteCapturePoints(std::uint32_t length);
std::uint32_t SvcTaskConfig(std::uint32_t length);
std::uint32_t SvcIoDescription(std::uint32_t length);
std::uint32_t SvcProgramInfoSet(std::uint32_t length);
std::uint32_t SvcProgramInfoRead(std::uint32_t length);
// Completions of a download (100, 128) and an online change (34): the status
// and, behind it, the names the binding could not bind.
std::uint32_t SvcOnlineChange(std::uint32_t length);
std::uint32_t SvcDownload(std::uint32_t length);
std::uint32_t SvcDownload128(std::uint32_t length);
std::uint32_t SvcPouOverlay(std::uint32_t length);
std::uint32_t SvcConfigDownload(std::uint32_t length);
std::uint32_t SvcBootProjectCommit(std::uint32_t length);
std::uint32_t SvcLoadSymbols(std::uint32_t length);
// The variable services: 5, 6, 20, 21, 32, 33, 46, 60, 70 and 71.
std::uint32_t VarServiceDispatch(std::uint8_t code, std::uint32_t length);
// The file services: writing (47, 48) and reading (49, 50) a file in
// pieces, and its information (52).
std::uint32_t SvcFileWriteStart(std::uint32_t length);
std::uint32_t SvcFileWriteContinue(std::uint32_t length);
std::uint32_t SvcFileReadStart(std::uint32_t length);
std::uint32_t SvcFileReadContinue(std::uint32_t length);
std::uint32_t SvcFileInfo(std::uint32_t length);
// Symbol lookup (83).
std::uint32_t SvcSymbolLookup(std::uint32_t length);
// The trace (28 to 31).
std::uint32_t SvcTraceDefine(std::uint32_t length);
std::uint32_t SvcTraceStart(std::uint32_t length);
std::uint32_t SvcTraceUpload(std::uint32_t length);
std::uint32_t SvcTraceStop(std::uint32_t length);
// The PLC browser (146).
std::uint32_t SvcPlcBrowser(std::uint32_t length);
