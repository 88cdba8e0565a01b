/*
 * Puts a program image into the kernel's code memory and brings the kernel to the state that
 * follows a download. LoadImage checks the sizes in the header, copies and relocates the image,
 * binds its imported names, then commits and restarts. LoadProgram feeds it an image file, and the
 * other functions look up numbers in the program's description. The retain size of the last
 * accepted header is kept for LoadedRetainSize.
 */
#include "tests/plclink/kernel/plc_loader.h"

#include <cstdlib>
#include <cstring>

#include "plclink/kernel/code_lock.h"
#include "plclink/kernel/online_change.h"
#include "plclink/kernel/plc_cycle.h"
#include "plclink/kernel/plc_memories.h"
#include "plclink/kernel/plc_program.h"
#include "plclink/kernel/plc_segments.h"
#include "plclink/kernel/plc_services.h"
#include "plclink/kernel/plc_state.h"
#include "plclink/kernel/pou_table.h"
#include "plclink/kernel/program_relocate.h"
#include "plclink/kernel/target_settings.h"

namespace plctest {
namespace {

std::uint32_t loadedRetainSize;

// Little-endian. The top byte is widened before the shift, since a byte of 0x80 or more shifted by
// 24 would not fit an int.
std::uint32_t U32(const std::uint8_t *p) {
  return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
}

// Each entry is a zero-terminated name followed by a two-byte little-endian slot; an empty name
// ends the list. A name missing from the library gets address 0 and the walk goes on, so every
// slot is written even when the answer is false.
bool Bind(const std::uint8_t *names, const std::map<std::string, std::uint32_t> &library) {
  bool all = true;
  while (*names != 0) {
    const std::string name(reinterpret_cast<const char *>(names));
    names += name.size() + 1;
    const auto slot = std::uint16_t(names[0] | names[1] << 8);
    names += 2;
    auto found = library.find(name);
    all = all && found != library.end();
    PouSetAddress(slot, found != library.end() ? found->second : 0);
    PouSetSize(slot, 0);
  }
  return all;
}

} // namespace

std::string PlcFile(const std::string &program, const std::string &file) {
  return std::string(PLC_DIR) + "/" + program + "/" + file;
}

std::vector<std::uint32_t> ProgramNumbers(const std::string &program,
                                          const std::vector<std::string> &keys) {
  return DescriptionNumbers(PlcFile(program, "program.json"), keys);
}

std::uint16_t ProgramPou(const std::string &program, const std::string &name) {
  const auto bytes = ReadFile(PlcFile(program, "program.json"));
  const std::string text(bytes.begin(), bytes.end());
  const std::size_t layout = text.find("\"layout128\"");
  const std::size_t named = text.find("\"name\": \"" + name + "\"", layout);
  const std::string key = "\"number\": ";
  // The POU's number stands before its name in the text, hence the search backwards from the name.
  // A hit before the layout's own section belongs to something else and counts as absent.
  const std::size_t number = named == std::string::npos ? named : text.rfind(key, named);
  if (number == std::string::npos || number < layout)
    return 0;
  return std::uint16_t(std::strtoul(text.c_str() + number + key.size(), nullptr, 10));
}

std::uint16_t LoadImage(const std::vector<std::uint8_t> &image, int layout, bool run,
                        const std::map<std::string, std::uint32_t> &library) {
  CodeLockWriter lock;
  PlcSetState(kPlcStop);
  PlcSetLastError(0, nullptr);
  // Guarantees that the header fields read below, the last of which ends at 0x20, lie inside the
  // image.
  if (image.size() < 0x28)
    return 61;
  const std::uint8_t *h = image.data();
  // In layout 100 these three fields lie 8 bytes lower than in layout 128.
  const std::uint32_t dataSize = U32(h + (layout == 100 ? 0x10 : 0x18));
  const std::uint32_t retainSize = U32(h + (layout == 100 ? 0x14 : 0x1C));
  const std::uint32_t fixups = U32(h + (layout == 100 ? 0x0C : 0x14));
  if (dataSize > DataMemSize() && !DataMemAlloc(dataSize))
    return 62;
  if (image.size() > CodeMemSize(kMemCode))
    return 61;
  if (retainSize > TargetSettingsGet().retainSize)
    return 63;
  // The published segments are withdrawn before the code they belong to is overwritten.
  SegmentPointersClear();
  loadedRetainSize = retainSize;
  const std::uint32_t base = CodeMemBase();
  std::memcpy(PlcPointer(base), image.data(), image.size());
  std::uint16_t *list = PlcPointer<std::uint16_t>(base + fixups);
  // Takes the list pointer by address; Bind then reads the import names from where it was left.
  if (const std::uint16_t status = ProgramRelocate(base, &list))
    return status;
  PlcProgramRestart(0, 0, 1, base);
  PouTableRefresh();
  PouEnterImage(base);
  // An unbound name is no error status: the answer is 0, but the table is emptied and the PLC
  // stays in Stop even when `run` is set.
  if (!Bind(reinterpret_cast<const std::uint8_t *>(list), library)) {
    PouTableClear();
    return 0;
  }
  CodeStateCommit();
  PlcRefreshEntries();
  PlcProgramRestart(0, 1, 0, base);
  const std::uint8_t download = layout == 100 ? 100 : 0x80;
  OnlineServicePostHook(&download, 1);
  if (run)
    PlcSetState(kPlcRun);
  return 0;
}

std::uint16_t LoadProgram(const std::string &program, bool run, int layout) {
  return LoadImage(ReadFile(PlcFile(program, "image" + std::to_string(layout) + ".bin")), layout,
                   run);
}

std::uint32_t LoadedRetainSize() {
  return loadedRetainSize;
}

} // namespace plctest
