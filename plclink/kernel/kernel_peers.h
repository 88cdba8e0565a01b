#pragma once
// What the PLC kernel calls of the other parts of the soft PLC: the
// programming-system links and online services, debugging, trace, the POU
// overlay, the variable services' forcing, the symbol table, the CANopen
// client, the I/O management and configuration, the serial I/O library,
// tasks and system events, retain memory and the boot project.

#include <cstdint>

#include "plclink/kernel/program_info.h"

// Programming-system links, served inside the PLC cycle.
void LinkIdleHook();
void BlockLinkPoll();
void BlockLinkReset(std::uint8_t reopen);
void RouteLinkPoll();
void RouteLinkReset(std::uint8_t reopen);
// Closes both links' ports and sockets when the PLC goes away.
void LinksClose();

// Online services: their buffers (pointed at and zeroed at kernel start),
// the session and the records allocated once.
void OnlineBuffersClear();
void OnlineSessionInit();
void OnlineBuffersInit();

// Forcing: writes the force list while forcing is on and the extra force
// buffer while it is active; called before the links are polled and again
// after a program cycle.
void ForceListsApply();

// Debugging: breakpoints and capture points.
void DebugReset();
void CapturePointsArm();
void CapturePointsDisarm();
// A breakpoint word was hit at `address`; resumes behind it on return.
void CapturePointHit(std::uint32_t address, double st0, std::uint32_t value,
                     std::uint32_t framePointer);
// The loaded code goes (download start, original reset, boot load): its
// breakpoints and capture points are forgotten without touching the code,
// and a halt in progress ends without resuming it.
void DebugCodeDiscarded();
// The program starts again in the same code (warm or cold reset): a halt in
// progress ends without resuming the halted cycle.
void DebugCodeRestarted();
// The online change switched to the new code: capture points are forgotten,
// breakpoints kept where the code still holds their word.
void DebugCodeSwitched();

// Trace.
void TraceReset();
extern std::uint8_t TraceActive;
void TraceSample();

// The POU overlay around each program cycle.
void PouOverlayCycle();
void PouOverlayRestore();

// Symbol table (1 when a load succeeded).
void SymbolTableClear();
void SymbolTableUnload();
std::uint8_t SymbolTableLoad(const char *fileName);

// Download: the loaded program's retain size and the kind (service code) of
// the last completed download.
std::uint32_t RetainSizeGet();
std::uint8_t DownloadKindLast();
// The image's header, code, fixup list and import list must lie within the
// imageLength bytes that arrived.
std::uint8_t DownloadComplete(std::uint8_t kind, std::uint8_t warm, std::uint32_t imageLength);

// Boot project, resets and the project information (program_info.h).
void BootProjectLoad(std::int8_t skip, std::int8_t stayStopped);
// Discards the loaded program before its code memory is overwritten (a
// download's start, the boot load): Stop, its POU callbacks of system
// events gone, no program, its symbols unloaded.
void ProgramDiscard();
enum : std::uint8_t { kResetWarm = 0, kResetCold = 1, kResetOriginal = 2 };
// Warm, cold or original (which also removes the program and its files);
// other kinds restart nothing.
void PlcReset(std::uint8_t kind);

// Retain memory.
void SaveRetainImage(std::uint32_t source, std::uint32_t size);

// Tasks and system events.
bool SysEventRaise(std::uint16_t event, std::uint32_t p1, std::uint32_t p2);
void SysEventsInit();
void TaskSlotsClear();
void SysEventsPurge(std::uint8_t all);

// CANopen client (the PLC side of the CANopen master).
void CanClientStart();
void CanClientReplies();
void CanClientReset();
// The PLC block goes with its framework: the client drops its link without
// posting, so a later start opens a new one.
void CanClientForget();
// Whether node `node` of line `line` is in use in the client's node table.
bool CanClientNodeInUse(std::uint16_t line, std::uint16_t node);
// The last data of transmit PDO `pdo` (2, 3 or 4) of that node: 8 bytes.
void CanClientTxPdoData(std::uint16_t line, std::uint16_t node, int pdo, std::uint8_t *out);

// I/O management and the downloaded I/O configuration.
void IoConfInit();
void IoManagementInputs(std::uint32_t inputSegment);
void IoManagementOutputs(std::uint32_t outputSegment);
void IoManagementRebuild();

// Serial I/O library.
void SioCloseAll();
