#pragma once
// The record through which the kernel and the downloaded native code meet,
// the kernel's cells for the program's entries, and the operations that
// start a program and ask it for its segments.

#include <cstddef>
#include <cstdint>

struct __attribute__((packed)) ProgramInterface {
  std::uint32_t cycleEntry; // non-zero selects the direct form
  std::uint32_t projectIdEntry;
  std::uint32_t segmentEntry;
  std::uint32_t resetEntry;
  std::uint8_t unused0[4];
  std::uint16_t cyclePou; // table form
  std::uint16_t projectIdPou;
  std::uint16_t segmentPou;
  std::uint16_t resetPou;
  std::uint8_t unused1[2];
  std::uint32_t pouAddressTable;
  std::uint32_t pouSizeTable;
  std::uint8_t initKind; // 1 first initialisation of a download, else 0
  std::uint32_t getTime;
  std::uint32_t zero;
  std::uint32_t namedPou; // looked up, never called
};
static_assert(sizeof(ProgramInterface) == 0x33);
static_assert(offsetof(ProgramInterface, cyclePou) == 0x14);
static_assert(offsetof(ProgramInterface, resetPou) == 0x1A);
static_assert(offsetof(ProgramInterface, pouAddressTable) == 0x1E);
static_assert(offsetof(ProgramInterface, pouSizeTable) == 0x22);
static_assert(offsetof(ProgramInterface, initKind) == 0x26);
static_assert(offsetof(ProgramInterface, getTime) == 0x27);
static_assert(offsetof(ProgramInterface, zero) == 0x2B);
static_assert(offsetof(ProgramInterface, namedPou) == 0x2F);

extern ProgramInterface PlcProgramInterface;

// The program's entries as the kernel calls them; 0 when absent.
struct ProgramEntries {
  std::uint32_t cycle;
  std::uint32_t projectId;
  std::uint32_t segment;
  std::uint32_t reset;
};
extern ProgramEntries PlcEntries;
// TargetStackMarker() as saved before each call of the cycle entry.
extern std::uint32_t PlcStackMarker;

// PLC segments by the program's numbering.
enum : std::uint16_t {
  kProgramSegmentM = 0,
  kProgramSegmentI = 1,
  kProgramSegmentQ = 2,
  kProgramSegmentRetain = 3,
  kProgramSegmentGV = 4,
  kProgramSegmentGVEnd = 5,
};

// Whether an entry lies strictly above the base and below the end of the
// code or the backup memory: nothing else is ever called.
bool PlcEntryCallable(std::uint32_t entry);
// Fills the record and calls the init entry of the image at codeBase. The
// image must lie in a code memory and its init entry inside it; otherwise
// nothing is called (false).
bool PlcProgramInit(std::uint8_t initKind, std::uint32_t codeBase);
void PlcProgramRestart(std::uint8_t warm, std::uint8_t clear, std::uint8_t initKind,
                       std::uint32_t codeBase);
void PlcRefreshEntries();
std::uint32_t ProgramGetSegment(std::uint16_t segment);
// 0 unless the segment entry lies inside the code or the backup memory.
std::uint32_t PlcGetSegmentAddress(std::uint16_t segment);
// Bytes from `address` to the end of the data memory or the retain buffer
// that holds it; 0 outside both.
std::uint32_t PlcSegmentRoom(std::uint32_t address);
// Clamped to the memory that holds the segment (0 outside the data memory
// and the retain buffer).
std::uint32_t PlcGetSegmentSize(std::uint16_t segment);
std::uint32_t PlcGetInputSegment();
std::uint32_t PlcGetOutputSegment();
std::uint32_t PlcGetProjectId();
