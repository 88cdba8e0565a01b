#pragma once
// SYSCALL, the function block through which a downloaded PLC program
// reaches the block framework: the program fills a parameter block with a
// service number and parameters, calls SYSCALL with its address and reads the
// results and a status word back. Every service is one or two framework
// operations (fb_*.h); SYSCALL keeps no state and adds no locking of its own.
// Also the three entries that do nothing: ExecCallbackPrg, COUNT2, PMCLL.

#include <cstddef>
#include <cstdint>

#include "plclink/libs/plc_types.h"

// The parameter block, the instance record of SYSCALL. Packed: PLC records
// lie at any alignment. 16-bit parameters (handles, indices, codes) are the
// low half of their word.
struct __attribute__((packed)) SyscallBlock {
  std::uint16_t service;
  std::uint32_t p1, p2, p3, p4, p5, p6;
  std::uint32_t r1, r2, r3, r4, r5;
  std::uint16_t status; // 0, a framework error code, or kSyscallUnknownService
};
static_assert(sizeof(SyscallBlock) == 48, "the parameter block is 48 bytes");
static_assert(offsetof(SyscallBlock, p1) == 2 && offsetof(SyscallBlock, p2) == 6);
static_assert(offsetof(SyscallBlock, p3) == 10 && offsetof(SyscallBlock, p4) == 14);
static_assert(offsetof(SyscallBlock, p5) == 18 && offsetof(SyscallBlock, p6) == 22);
static_assert(offsetof(SyscallBlock, r1) == 26 && offsetof(SyscallBlock, r2) == 30);
static_assert(offsetof(SyscallBlock, r3) == 34 && offsetof(SyscallBlock, r4) == 38);
static_assert(offsetof(SyscallBlock, r5) == 42 && offsetof(SyscallBlock, status) == 46);

constexpr std::uint16_t kSyscallUnknownService = 0xFFFF;

extern "C" {
// Clears R1 to R5 and STATUS, then runs the service. A block that does not
// lie wholly in PLC memory (plc_ranges.h) is left alone, here and in
// SYSCALLinit.
PLC_ENTRY void SYSCALL(SyscallBlock *block);
// Clears R1 to R5 and STATUS; the service and parameters stay.
PLC_ENTRY std::uint8_t SYSCALLinit(SyscallBlock *block, std::uint8_t flag);
// Calls nothing.
PLC_ENTRY PlcBool ExecCallbackPrg();
PLC_ENTRY std::uint32_t COUNT2();
PLC_ENTRY std::uint32_t PMCLL();
}
