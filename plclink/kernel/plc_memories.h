#pragma once
// The program memories: the code memory that holds the running program, the
// backup memory of the same kind that receives new code during an online
// change (the two swap roles), and the data memory. All three are
// registered with the host as PLC memory while they exist. Sizes are the
// recorded ones; an address is inside a memory only within both its
// recorded and its allocated size.
//
// Every change here holds the code lock exclusively and clears the
// published segments before a memory is freed or moved.

#include <atomic>
#include <cstdint>

enum : std::uint32_t {
  kCodeNoProgram = 0xABCDEF01,
  kCodeConsistent = 0x12345678,
  kCodeInconsistent = 0x87654321,
  kCodeOnlineChange = 0x3C2D1E0F,
  kCodeBackgroundCopy = 0xF0E1D2C3,
};

// The state of the loaded code; read by every thread that runs PLC code.
extern std::atomic<std::uint32_t> CodeStateWord;

enum : std::uint8_t { kMemCode = 0, kMemBackup = 1, kMemBoth = 2 };

std::uint32_t CodeMemBase();
std::uint32_t BackupMemBase();
std::uint32_t CodeMemSize(std::uint8_t which);
std::uint32_t DataMemBase();
std::uint32_t DataMemSize();
void DataMemSetSize(std::uint32_t size);
void CodeMemSetSize(std::uint8_t which, std::uint32_t size);
// Frees and allocates anew, zeroed (the base stays where it was). 1, or 0
// with the recorded size 0.
int CodeMemResize(std::uint8_t which, std::uint32_t size);
// Frees the data memory and allocates it anew, zeroed. 1, or 0 with size 0.
int DataMemAlloc(std::uint32_t size);
// Target hook to enlarge the data memory in place: declines (new size 0).
std::uint32_t TargetDataMemResize(std::uint32_t size, std::uint32_t extra, std::uint32_t *newSize);

// The PLC block's start: all three memories with `size` bytes, zeroed. False
// when any allocation fails (those made stay).
bool PlcMemoriesAllocate(std::uint32_t size);
// Frees all three (the PLC block's end).
void PlcMemoriesFree();
// The memories part of the kernel start: allocates what is missing with the
// sizes of TargetSettings, attaches and clears the POU tables; no program.
void PlcMemoriesInit();
// Exchanges the roles of code and backup memory.
void CodeMemExchange();

// Whether [address, address + length) lies inside that memory.
bool CodeMemContains(std::uint32_t address, std::uint32_t length);
bool BackupMemContains(std::uint32_t address, std::uint32_t length);
bool DataMemContains(std::uint32_t address, std::uint32_t length);
// End (one past the last byte) of the code or backup memory that holds
// `address`; 0 when neither does. Base in *base.
std::uint32_t CodeAreaEnd(std::uint32_t address, std::uint32_t *base = nullptr);

std::uint32_t CodeStateGet();
void CodeStateSetNoProgram();
