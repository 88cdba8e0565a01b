/*
 * Starts the downloaded program and finds its entry points and segments. PlcProgramInit reads
 * header words of the code image, fills PlcProgramInterface and calls the program with that
 * record; PlcRefreshEntries derives PlcEntries from the record or the POU tables. Segment
 * addresses come from calling the program's own segment entry, and sizes mostly from the distance
 * to a neighbouring segment. An entry is called only after a check that it lies inside a code or
 * backup memory.
 */
#include "plclink/kernel/plc_program.h"

#include <cstring>
#include <initializer_list>

#include "host/kernel/trap_plc_call.h"
#include "plclink/kernel/kernel_peers.h"
#include "plclink/kernel/plc_memories.h"
#include "plclink/kernel/plc_services.h"
#include "plclink/kernel/pou_table.h"
#include "plclink/kernel/target_settings.h"
#include "plclink/libs/library_release.h"

ProgramInterface PlcProgramInterface;
ProgramEntries PlcEntries;
std::uint32_t PlcStackMarker;

namespace {

std::uint32_t CodeWord(std::uint32_t address) {
  std::uint32_t v;
  std::memcpy(&v, PlcPointer(address), sizeof v);
  return v;
}

} // namespace

// Bytes from the address to the end of the data memory or retain buffer that holds it, 0 outside
// both. With data at 0x10000 and size 0x4000, address 0x13000 leaves 0x1000.
std::uint32_t PlcSegmentRoom(std::uint32_t address) {
  if (DataMemContains(address, 1))
    return DataMemBase() + DataMemSize() - address;
  const TargetSettings &settings = TargetSettingsGet();
  if (settings.retainBuffer != 0 && address >= settings.retainBuffer &&
      address - settings.retainBuffer < settings.retainSize)
    return settings.retainBuffer + settings.retainSize - address;
  return 0;
}

// An entry at the very base is refused, and so is 0, which stands for no entry.
bool PlcEntryCallable(std::uint32_t entry) {
  std::uint32_t base = 0;
  return CodeAreaEnd(entry, &base) != 0 && entry > base;
}

bool PlcProgramInit(std::uint8_t initKind, std::uint32_t codeBase) {
  std::uint32_t base = 0;
  const std::uint32_t end = CodeAreaEnd(codeBase, &base);
  // The header words read below end at 0x14, so a shorter rest of memory cannot hold them.
  if (end == 0 || end - codeBase < 0x14)
    return false;
  // The word at 8 is an offset from codeBase, while those at 0x0C and 0x10 are taken as addresses:
  // codeBase 0x10000 and offset 0x40 give entry 0x10040.
  const std::uint32_t entry = codeBase + CodeWord(codeBase + 8);
  PlcProgramInterface.getTime = PlcAddress(reinterpret_cast<const void *>(&GetTime));
  PlcProgramInterface.zero = 0;
  PlcProgramInterface.namedPou = 0;
  PlcProgramInterface.initKind = initKind;
  PlcProgramInterface.pouAddressTable = CodeWord(codeBase + 0x0C);
  PlcProgramInterface.pouSizeTable = CodeWord(codeBase + 0x10);
  if (initKind == 0) {
    SioCloseAll();
    CanClientReset();
    SystemLibrariesRelease();
  }
  // Downloaded code is entered only inside the memory that holds it.
  if (entry <= codeBase || entry >= end)
    return false;
  return host::CallPlcCode(entry, {PlcAddress(&PlcProgramInterface)});
}

void PlcProgramRestart(std::uint8_t warm, std::uint8_t clear, std::uint8_t initKind,
                       std::uint32_t codeBase) {
  // Old entries are wiped first so that none is in force during the init; the refresh afterwards
  // picks up what the record then holds.
  PlcEntries = ProgramEntries{};
  PlcProgramInit(initKind, codeBase);
  PlcRefreshEntries();
  // Without clear the reset entry is not called either.
  if (!clear)
    return;
  for (std::uint16_t segment : {kProgramSegmentQ, kProgramSegmentI}) {
    const std::uint32_t address = PlcGetSegmentAddress(segment);
    if (address != 0)
      std::memset(PlcPointer(address), 0, PlcGetSegmentSize(segment));
  }
  if (PlcEntryCallable(PlcEntries.reset))
    host::CallPlcCode(PlcEntries.reset, {warm});
}

void PlcRefreshEntries() {
  const ProgramInterface &pi = PlcProgramInterface;
  ProgramEntries entries{};
  // Direct entries in the record win over POU numbers; the cycle entry alone decides between the
  // two forms.
  if (pi.cycleEntry != 0) {
    entries = {pi.cycleEntry, pi.projectIdEntry, pi.segmentEntry, pi.resetEntry};
  } else if (PouAddressTable() != 0) {
    entries = {PouGetAddress(pi.cyclePou), PouGetAddress(pi.projectIdPou),
               PouGetAddress(pi.segmentPou), PouGetAddress(pi.resetPou)};
  }
  if (CodeStateWord == kCodeNoProgram) {
    // The reset entry follows the record even without a program.
    entries = {0, 0, 0, entries.reset};
  }
  PlcEntries = entries;
}

std::uint32_t ProgramGetSegment(std::uint16_t segment) {
  std::uint32_t address = 0;
  if (PlcEntryCallable(PlcEntries.segment))
    host::CallPlcCode(PlcEntries.segment, {segment}, &address);
  return address;
}

std::uint32_t PlcGetSegmentAddress(std::uint16_t segment) {
  PlcRefreshEntries();
  return PlcEntryCallable(PlcEntries.segment) ? ProgramGetSegment(segment) : 0;
}

std::uint32_t PlcGetSegmentSize(std::uint16_t segment) {
  const std::uint32_t address = PlcGetSegmentAddress(segment);
  if (address == 0)
    return 0;
  std::uint32_t size;
  switch (segment) {
  case kProgramSegmentM:
  case kProgramSegmentI:
    // The next segment begins where this one ends. If the program answers 0 for it, the unsigned
    // subtraction wraps, and the room below caps the result.
    size = PlcGetSegmentAddress(std::uint16_t(segment + 1)) - address;
    break;
  case kProgramSegmentQ: {
    const std::uint32_t retain = PlcGetSegmentAddress(kProgramSegmentRetain);
    // Retain data may lie in a buffer outside the data memory; Q then runs up to GV.
    const std::uint32_t next =
        DataMemContains(retain, 1) ? retain : PlcGetSegmentAddress(kProgramSegmentGV);
    size = next - address;
    break;
  }
  case kProgramSegmentRetain: {
    const std::uint32_t gv = PlcGetSegmentAddress(kProgramSegmentGV);
    size = DataMemContains(address, 1) ? gv - address : TargetSettingsGet().retainSize;
    break;
  }
  default: {
    const std::uint32_t next = PlcGetSegmentAddress(std::uint16_t(segment + 1));
    // With no following segment 0x1000 is assumed; if the room is 0x800, the result is 0x800.
    size = next == 0 ? 0x1000 : next - address;
    break;
  }
  }
  // A segment never reaches past the memory that holds it, whatever the
  // program answers.
  const std::uint32_t room = PlcSegmentRoom(address);
  return size < room ? size : room;
}

std::uint32_t PlcGetInputSegment() {
  return PlcGetSegmentAddress(kProgramSegmentI);
}

std::uint32_t PlcGetOutputSegment() {
  return PlcGetSegmentAddress(kProgramSegmentQ);
}

std::uint32_t PlcGetProjectId() {
  PlcRefreshEntries();
  std::uint32_t id = 0;
  if (PlcEntryCallable(PlcEntries.projectId))
    host::CallPlcCode(PlcEntries.projectId, {}, &id);
  return id;
}
