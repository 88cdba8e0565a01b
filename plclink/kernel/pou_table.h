#pragma once
// The POU table of the loaded program: code address and size of each of
// its 512 POUs, found through the ProgramInterface record, and the code
// words through which breakpoints are patched.
//
// A POU is valid when the tables exist, its address is non-zero and its
// size above 0.

#include <cstdint>

constexpr std::uint16_t kPouCount = 512;
constexpr std::uint16_t kBadCodeWord = 0xFFFF;

// Takes the table addresses from the ProgramInterface; a table that does not
// lie wholly inside a program memory counts as absent.
void PouTableAttach();
void PouTableRefresh();
// Forgets the tables (the memories are going away).
void PouTableDetach();
// Keeps tables that lie inside the data memory below its last 4096 bytes;
// otherwise places them at the start of the data memory.
void PouTableDefault();
// Attach, default placement, all entries 0; no program.
void PouTableClear();

std::uint32_t PouAddressTable();
std::uint32_t PouSizeTable();

std::uint16_t PouCount();
std::uint32_t PouGetAddress(std::uint16_t pou);
std::uint32_t PouGetSize(std::uint16_t pou);
// Old address; 0 for a bad number or without tables.
std::uint32_t PouSetAddress(std::uint16_t pou, std::uint32_t address);
void PouSetSize(std::uint16_t pou, std::uint32_t size);
// POU 0 is the downloaded image itself: it starts at `base` and reaches up
// to the lowest-numbered other POU that has an address.
void PouEnterImage(std::uint32_t base);
std::uint32_t PouCodeAddress(std::uint16_t pou, std::uint32_t offset);
bool PouValid(std::uint16_t pou);

// Whether the POU is valid, lies inside the code memory and holds both
// bytes of the word at `offset`: where breakpoints may be written.
bool PouCodeWordWritable(std::uint16_t pou, std::uint32_t offset);
// Writes the 16-bit word at POU address + offset in one store under the code
// lock's exclusive side (and into the POU's copy while an online change
// runs) and answers the 4 bytes found there before (bytes beyond the code
// memory read as 0). 0xFFFF, writing nothing, unless the word is writable.
std::uint32_t PouWriteCodeWord(std::uint16_t pou, std::uint32_t offset, std::uint16_t word);
// The word at POU address + offset; 0xFFFF unless the POU is valid and holds
// both bytes inside a code memory.
std::uint16_t PouReadCodeWord(std::uint16_t pou, std::uint32_t offset);
// The highest-numbered valid POU whose code holds the address; both 0xFFFF
// unless the address lies inside the code memory and such a POU exists.
void PouFindAddress(std::uint32_t address, std::uint16_t *pou, std::uint16_t *offset);
// The word that raises interrupt 0x70 (bytes CD 70).
std::uint16_t BreakpointOpcode(std::uint32_t address);
