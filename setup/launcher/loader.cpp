/*
 * Reads a 32-bit PE program whole into memory, spreads its sections out to their run-time places
 * within the same load area and jumps into it. LoadProgram leaves the fetched bytes in gImage and
 * gImageSize; RunProgram takes them from there, so it does nothing until a fetch has succeeded.
 * ProcessImage then checks the headers, turns their relative addresses into absolute ones, copies
 * the section table out, works out entry and stack, and moves the sections, in that order.
 * TransferControl finishes the launcher's side and hands entry and stack top to CallEntryFunc,
 * from which there is no way back.
 */
#include "setup/launcher/loader.h"

#include <strings.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/hw/port_bus.h"
#include "host/kernel/console.h"
#include "host/kernel/dos_crt.h"
#include "host/kernel/dos_path.h"
#include "host/kernel/memory_pool.h"
#include "host/kernel/system_info.h"
#include "host/kernel/thread_information.h"
#include "host/kernel/win32_files.h"
#include "setup/launcher/start_arg.h"

extern "C" [[noreturn]] void EnterImage(std::uint32_t entry, std::uint32_t stackTop);

namespace setup::loader {
namespace {

constexpr std::uint32_t kErrorLevel = 1;
constexpr std::uint32_t kProgressLevel = 10;

// PE layout: offsets of the fields the loader reads.
constexpr std::uint16_t kDosSignature = 0x5A4D; // "MZ"
constexpr std::uint32_t kDosHeaderSize = 0x40;
constexpr std::uint32_t kPeOffsetField = 0x3C;
constexpr std::uint32_t kPeSignature = 0x00004550; // "PE\0\0"
constexpr std::uint32_t kFileHeaderSize = 20;
constexpr std::uint32_t kSectionCountField = 2;  // in the file header
constexpr std::uint32_t kOptionalSizeField = 16; // in the file header
constexpr std::uint16_t kOptionalMagic32 = 0x10B;
constexpr std::uint32_t kEntryField = 16; // optional header
constexpr std::uint32_t kCodeBaseField = 20;
constexpr std::uint32_t kDataBaseField = 24;
constexpr std::uint32_t kImageBaseField = 28;
constexpr std::uint32_t kImageSizeField = 56;
constexpr std::uint32_t kStackCommitField = 76;
constexpr std::uint32_t kDirectoryCountField = 92;
constexpr std::uint32_t kDirectoriesField = 96;
constexpr std::uint32_t kDirectorySize = 8;
constexpr std::uint32_t kMaxDirectories = 16;
constexpr std::uint32_t kSectionHeaderSize = 40;
constexpr std::uint32_t kSectionVirtualSize = 8;
constexpr std::uint32_t kSectionVirtualAddress = 12;
constexpr std::uint32_t kSectionRawSize = 16;
constexpr std::uint32_t kSectionRawPointer = 20;

// The public information record's service entries, in the order they are cleared.
constexpr unsigned kServiceEntries[] = {0x60, 0x70, 0x8C, 0x90, 0xA8, 0xB0, 0xB8, 0xE4, 0x68};

// Loader state; plain data, so nothing runs before main.
std::uint8_t *gImage = nullptr;
std::uint32_t gImageSize = 0;
// Above both message levels, so until LoadProgram has read the real level every message is shown.
std::uint32_t gLevel = 0xFFFFFFFFu;
EntryPoint gEntryPoint = {0, 0};
int gFailAllocation = -1; // the allocation that fails (tests), -1: none
EtsKernelInfo gMemoryInfo = {};

// Where the image's parts lie, found by AuthenticateImage.
struct Layout {
  std::uint32_t optional;    // offset of the optional header
  std::uint32_t directories; // number of data directories
  std::uint32_t sections;    // offset of the section table
  std::uint32_t sectionCount;
};

// One section header after ApplyFixups: both addresses are then absolute, and 0 still means
// absent. The name has a ninth byte because the eight in the file carry no terminator when they
// are all used. Takes tells whether there are file bytes to move; a section that has just a
// virtual address is filled with zeros instead.
struct Section {
  char name[9];
  std::uint32_t virtualSize;
  std::uint32_t virtualAddress;
  std::uint32_t rawSize;
  std::uint32_t rawPointer;
  bool Takes() const { return virtualAddress != 0 && rawPointer != 0; }
};

std::uint16_t U16(const std::uint8_t *p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t U32(const std::uint8_t *p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
void Put32(std::uint8_t *p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Keeps the low 32 bits; Pointer gives the same address back only for memory below 4 GB.
std::uint32_t Address(const void *p) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}
std::uint8_t *Pointer(std::uint32_t address) {
  return reinterpret_cast<std::uint8_t *>(static_cast<std::uintptr_t>(address));
}

void Display(std::uint32_t minimum, const char *format, ...) __attribute__((format(printf, 2, 3)));
void Display(std::uint32_t minimum, const char *format, ...) {
  if (gLevel < minimum)
    return;
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  // The finished text goes through "%s" so that a percent sign in it, say from a path, is not
  // taken for a format.
  EtsDisplayMessage("%s", text);
}
#define PROGRESS(...) Display(kProgressLevel, __VA_ARGS__)
#define FAILURE(...) Display(kErrorLevel, __VA_ARGS__)

// Messages that appear whatever the level, on the standard output.
void Print(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Print(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vprintf(format, arguments);
  va_end(arguments);
  std::fflush(stdout);
}

// Counts down to the failure set by SetFailingAllocation: with 2, two calls pass while the counter
// goes to 0, and the third returns null and sets it back to -1. In BufferedMove number 0 is the
// list of copies and number 1 the first section copy.
void *Allocate(std::size_t count, std::size_t size) {
  if (gFailAllocation == 0) {
    gFailAllocation = -1;
    return nullptr;
  }
  if (gFailAllocation > 0)
    --gFailAllocation;
  return EtsCustomCalloc(count, size);
}

std::uint8_t *FetchImage(void *address, const char *path, std::uint32_t &size) {
  PROGRESS("FetchImage() starting.\n");
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(path, &found);
  if (search == INVALID_HANDLE_VALUE) {
    FAILURE("FetchImage(): FindFirstFile() failed -- GetLastError() returned %d\n",
            static_cast<int>(GetLastError()));
    return nullptr;
  }
  FindClose(search);
  // The low half alone can mislead: a file of 4 GB plus 100 bytes gives 100 here, which is why the
  // fit test also looks at nFileSizeHigh.
  size = found.nFileSizeLow;
  PROGRESS("     Found file: %s, file size is %lu bytes.\n", path,
           static_cast<unsigned long>(size));
  PROGRESS("     Opening %s.\n", path);
  // The file goes to the load area whole; a larger one would run over the
  // memory behind it.
  if (found.nFileSizeHigh != 0 || size > kLoadAreaBytes) {
    FAILURE("FetchImage(): %s does not fit the load area of %lu bytes.\n", path,
            static_cast<unsigned long>(kLoadAreaBytes));
    return nullptr;
  }
  HANDLE file =
      CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    FAILURE("FetchImage(): CreateFile() failed -- GetLastError() returned %d\n",
            static_cast<int>(GetLastError()));
    return nullptr;
  }
  PROGRESS("     Reading %s (%d) into memory at address: 0x%08X.\n", path, static_cast<int>(size),
           Address(address));
  DWORD read = 0;
  if (!ReadFile(file, address, size, &read, nullptr) || read < size) {
    FAILURE("FetchImage(): ReadFile() didn't read in the whole file.  Expected: %x bytes, "
            "Actual: %x bytes.\n",
            static_cast<unsigned>(size), static_cast<unsigned>(read));
    CloseHandle(file);
    return nullptr;
  }
  PROGRESS("     Read succeeded, closing file.\n");
  CloseHandle(file);
  return static_cast<std::uint8_t *>(address);
}

bool LayoutError(const char *what) {
  FAILURE("\nError in image layout (%s).\n", what);
  return false;
}

// Tests that offset + bytes stays within limit without forming the sum. The first comparison
// guards the subtraction: with offset 0x300000 and limit 0x200000 it is false, so limit - offset
// is not reached and cannot wrap. A range that ends exactly at limit is accepted.
bool Inside(std::uint64_t offset, std::uint64_t bytes, std::uint64_t limit) {
  return offset <= limit && bytes <= limit - offset;
}

// Everything the later steps read or write must lie in the file or the load
// area; checked here, before the first write.
bool CheckLayout(const std::uint8_t *image, std::uint32_t size, const Layout &layout) {
  const std::uint8_t *optional = image + layout.optional;
  const std::uint32_t optionalSize =
      U16(image + layout.optional - kFileHeaderSize + kOptionalSizeField);
  if (layout.directories > kMaxDirectories ||
      kDirectoriesField + kDirectorySize * layout.directories > optionalSize)
    return LayoutError("data directories outside the optional header");
  if (!Inside(layout.sections, std::uint64_t{kSectionHeaderSize} * layout.sectionCount, size))
    return LayoutError("section table outside the file");
  for (std::uint32_t d = 0; d < layout.directories; ++d) {
    // A directory's address refers to the image as laid out for running, hence the load area as
    // its limit and not the file size. An address of 0 marks an absent directory, whose size is
    // ignored.
    const std::uint8_t *directory = optional + kDirectoriesField + kDirectorySize * d;
    if (U32(directory) != 0 && !Inside(U32(directory), U32(directory + 4), kLoadAreaBytes))
      return LayoutError("data directory outside the load area");
  }
  std::uint64_t stackTop = 0;
  for (std::uint32_t s = 0; s < layout.sectionCount; ++s) {
    const std::uint8_t *header = image + layout.sections + kSectionHeaderSize * s;
    const std::uint32_t virtualSize = U32(header + kSectionVirtualSize);
    const std::uint32_t virtualAddress = U32(header + kSectionVirtualAddress);
    const std::uint32_t rawSize = U32(header + kSectionRawSize);
    const std::uint32_t rawPointer = U32(header + kSectionRawPointer);
    if (rawPointer != 0 && virtualAddress != 0 && !Inside(rawPointer, rawSize, size))
      return LayoutError("section data outside the file");
    // The larger size counts because RelocateSections copies rawSize bytes to this address and
    // then clears up to virtualSize. With 0x1000 file bytes and a virtual size of 0x3000, 0x3000
    // bytes must fit.
    if (virtualAddress != 0 &&
        !Inside(virtualAddress, virtualSize > rawSize ? virtualSize : rawSize, kLoadAreaBytes))
      return LayoutError("section outside the load area");
    // Matches the first six characters in any case, and the last matching section wins.
    // FindEntryPoint picks the stack by the same rule with absolute addresses; change both
    // together, or the stack checked here is not the one used.
    if (strncasecmp(reinterpret_cast<const char *>(header), ".stack", 6) == 0)
      stackTop = virtualAddress == 0 ? 0 : std::uint64_t{virtualAddress} + virtualSize;
  }
  if (stackTop == 0)
    stackTop = std::uint64_t{U32(optional + kImageSizeField)} + U32(optional + kStackCommitField);
  // Entering the image pushes a 4-byte value at the top, so there must be room for it below.
  if (stackTop < 4 || stackTop > kLoadAreaBytes)
    return LayoutError("stack outside the load area");
  return true;
}

// Each check covers the reads that come after it, so their order matters. The image is not changed
// here, and layout counts only when true is returned.
bool AuthenticateImage(std::uint8_t *image, std::uint32_t size, Layout &layout) {
  PROGRESS("Authenticating program image.\n");
  PROGRESS("     Examining DOS header at location: 0x%08x.\n", Address(image));
  PROGRESS("        *Checking signature bytes...");
  if (size < kDosHeaderSize || U16(image) != kDosSignature) {
    FAILURE("\nError in DOS header (invalid signature).\n");
    return false;
  }
  PROGRESS("OK.\n");
  const std::uint32_t pe = U32(image + kPeOffsetField);
  PROGRESS("     Examining PE Header at location: 0x%08x.\n", Address(image) + pe);
  PROGRESS("        *Checking the PE signature...");
  if (!Inside(pe, 4 + kFileHeaderSize, size))
    return LayoutError("PE header outside the file");
  if (U32(image + pe) != kPeSignature) {
    FAILURE("\nError in PE (NT) header (invalid signature).\n");
    return false;
  }
  PROGRESS("OK.\n");
  const std::uint8_t *fileHeader = image + pe + 4;
  // With the PE signature at 0x80 the file header begins at 0x84 and the optional header at 0x98;
  // an optional header of 0xE0 bytes then puts the section table at 0x178.
  layout.optional = pe + 4 + kFileHeaderSize;
  const std::uint32_t optionalSize = U16(fileHeader + kOptionalSizeField);
  if (optionalSize < kDirectoriesField || !Inside(layout.optional, optionalSize, size))
    return LayoutError("optional header outside the file");
  const std::uint8_t *optional = image + layout.optional;
  layout.directories = U32(optional + kDirectoryCountField);
  layout.sections = layout.optional + optionalSize;
  layout.sectionCount = U16(fileHeader + kSectionCountField);

  PROGRESS("        *Checking the load address...");
  if (U32(optional + kImageBaseField) != Address(image)) {
    Print("Program's Load Address is not: 0x%08X as required.\n", Address(image));
    return false;
  }
  PROGRESS("OK.\n");
  PROGRESS("        *Checking the magic number...");
  if (U16(optional) != kOptionalMagic32) {
    Print("Error in Optional header (invalid signature).\n");
    return false;
  }
  PROGRESS("OK.\n");
  return CheckLayout(image, size, layout);
}

// Adds the image address to a relative address that is not 0; returns the new value.
std::uint32_t Fix(std::uint8_t *field, std::uint32_t image) {
  std::uint32_t value = U32(field);
  if (value != 0)
    Put32(field, value + image);
  return U32(field);
}

// Rewrites the headers inside the image; at a base of 0x100000 a field of 0x1000 becomes 0x101000.
// It must run once per fetched image, since a second pass would add the base again, and before
// ReadSections, whose users expect absolute addresses.
void ApplyFixups(std::uint8_t *image, const Layout &layout) {
  const std::uint32_t base = Address(image);
  std::uint8_t *optional = image + layout.optional;
  PROGRESS("Applying fixups.\n");
  struct {
    std::uint32_t field;
    const char *text;
  } const headerFields[] = {{kEntryField, "     Entry point changed from 0x%08x to "},
                            {kCodeBaseField, "     Code address changed from 0x%08x to "},
                            {kDataBaseField, "     Data address changed from 0x%08x to "}};
  for (const auto &f : headerFields) {
    PROGRESS(f.text, U32(optional + f.field));
    // Fix does its work as an argument of the message. This holds at any level because PROGRESS
    // expands to a plain call; a macro that tested the level first would skip the fixups. The same
    // applies to the directories and the section addresses below.
    PROGRESS("0x%08x.\n", Fix(optional + f.field, base));
  }
  PROGRESS("     Applying fixups to data directories...\n");
  for (std::uint32_t d = 0; d < layout.directories; ++d) {
    std::uint8_t *directory = optional + kDirectoriesField + kDirectorySize * d;
    PROGRESS("        *Directory %3d virtual address changed from 0x%08x to ", static_cast<int>(d),
             U32(directory));
    PROGRESS("0x%08x.\n", Fix(directory, base));
  }
  PROGRESS("     Applying fixups to section headers...\n");
  for (std::uint32_t s = 0; s < layout.sectionCount; ++s) {
    std::uint8_t *header = image + layout.sections + kSectionHeaderSize * s;
    Fix(header + kSectionRawPointer, base);
    PROGRESS("        *'%.8s' virtual address changed from 0x%08x to ",
             reinterpret_cast<const char *>(header), U32(header + kSectionVirtualAddress));
    PROGRESS("0x%08x.\n", Fix(header + kSectionVirtualAddress, base));
  }
  PROGRESS("Fixups complete.\n");
}

// The section table after the fixups, copied out: a section moved over the
// headers must not change what the later moves read.
std::vector<Section> ReadSections(const std::uint8_t *image, const Layout &layout) {
  std::vector<Section> sections(layout.sectionCount);
  for (std::uint32_t s = 0; s < layout.sectionCount; ++s) {
    const std::uint8_t *header = image + layout.sections + kSectionHeaderSize * s;
    Section &section = sections[s];
    std::memcpy(section.name, header, 8);
    section.name[8] = '\0';
    section.virtualSize = U32(header + kSectionVirtualSize);
    section.virtualAddress = U32(header + kSectionVirtualAddress);
    section.rawSize = U32(header + kSectionRawSize);
    section.rawPointer = U32(header + kSectionRawPointer);
  }
  return sections;
}

// Ranges are half open: 0x200 bytes at 0x1000 and a range starting at 0x1200 only touch and do not
// overlap. The sums are 64-bit so a range near 4 GB does not wrap, and an empty range overlaps
// nothing.
bool Overlap(std::uint32_t a, std::uint32_t aBytes, std::uint32_t b, std::uint32_t bBytes) {
  return aBytes != 0 && bBytes != 0 && std::uint64_t{a} < std::uint64_t{b} + bBytes &&
         std::uint64_t{b} < std::uint64_t{a} + aBytes;
}

// Moving from the last section back to the first is right only when no move
// lands on the file bytes of a section that is still to be moved.
bool InPlaceIsSafe(const std::vector<Section> &sections) {
  // Section k moves while every j below it still waits in place. If section 0 has 0x1000 file
  // bytes at 0x2000 and section 1 is bound for 0x2000, the move of 1 would destroy 0, so the
  // result is false. A section overlapping its own file bytes is no obstacle, as memmove handles
  // that.
  for (std::size_t k = 0; k < sections.size(); ++k)
    for (std::size_t j = 0; j < k; ++j)
      if (sections[k].Takes() && sections[j].Takes() &&
          Overlap(sections[k].virtualAddress, sections[k].rawSize, sections[j].rawPointer,
                  sections[j].rawSize))
        return false;
  return true;
}

// Copies the file bytes of the sections to the heap before it writes any of them back, so neither
// their order nor overlaps between old and new places matter. A failed allocation is noticed
// before the first section is moved.
bool BufferedMove(const std::vector<Section> &sections) {
  PROGRESS("     Relocating sections with buffered approach.\n");
  auto **copies = static_cast<std::uint8_t **>(Allocate(sections.size() + 1, sizeof(void *)));
  if (!copies) {
    FAILURE("Could not allocate memory for section copies list.\n");
    return false;
  }
  auto release = [&] {
    for (std::size_t s = 0; s < sections.size(); ++s)
      EtsCustomFree(copies[s]);
    EtsCustomFree(copies);
  };
  PROGRESS("     Making copies of all sections.\n");
  for (std::size_t s = 0; s < sections.size(); ++s) {
    const Section &section = sections[s];
    if (!section.Takes())
      continue;
    // A section without file bytes still asks for one byte, so that a null result means failure.
    copies[s] = static_cast<std::uint8_t *>(Allocate(section.rawSize ? section.rawSize : 1, 1));
    if (!copies[s]) {
      FAILURE("Could not allocate memory for section copies.\n");
      release();
      return false;
    }
    std::memcpy(copies[s], Pointer(section.rawPointer), section.rawSize);
    PROGRESS("        *'%s' copied from 0x%08x to 0x%08x (%lu bytes).\n", section.name,
             section.rawPointer, Address(copies[s]), static_cast<unsigned long>(section.rawSize));
  }
  PROGRESS("     Relocating all sections.\n");
  for (std::size_t s = 0; s < sections.size(); ++s) {
    const Section &section = sections[s];
    if (!section.Takes())
      continue;
    std::memcpy(Pointer(section.virtualAddress), copies[s], section.rawSize);
    PROGRESS("        *'%s' moved from 0x%08x to 0x%08x (%lu bytes).\n", section.name,
             Address(copies[s]), section.virtualAddress,
             static_cast<unsigned long>(section.rawSize));
  }
  release();
  PROGRESS("     Relocations (using buffer approach) complete.\n");
  return true;
}

// Moves in place when it can, as that needs no heap, and falls back on copies otherwise. Clearing
// comes after the last move: memory beyond one section's bytes may still hold another's file bytes
// until then.
bool RelocateSections(const std::vector<Section> &sections) {
  PROGRESS("Preparing to relocate sections...\n");
  PROGRESS("     Checking section headers for proper ordering...\n");
  bool ordered = true;
  std::uint32_t lastVirtual = 0, lastRaw = 0;
  for (const Section &section : sections) {
    if (!section.Takes())
      continue;
    if (section.virtualAddress < lastVirtual || section.rawPointer < lastRaw)
      ordered = false;
    lastVirtual = section.virtualAddress;
    lastRaw = section.rawPointer;
  }
  if (ordered) {
    PROGRESS("     Sections are properly ordered.\n");
  } else {
    PROGRESS("     Sections are NOT ordered properly.\n");
  }
  if (ordered && InPlaceIsSafe(sections)) {
    PROGRESS("     Relocating sections with in-place approach.\n");
    for (std::size_t s = sections.size(); s-- > 0;) {
      const Section &section = sections[s];
      if (!section.Takes())
        continue;
      // memmove, because a section's old and new places may overlap: 0x1000 bytes moved from 0x400
      // to 0x1000 share 0x1000 to 0x13FF.
      std::memmove(Pointer(section.virtualAddress), Pointer(section.rawPointer), section.rawSize);
      PROGRESS("        *'%s' moved from 0x%08x to 0x%08x.\n", section.name, section.rawPointer,
               section.virtualAddress);
    }
  } else if (!BufferedMove(sections)) {
    FAILURE("Error relocating sections.\n");
    return false;
  }
  // What lies beyond a section's file bytes starts as zeros (its
  // uninitialised data), not as whatever the file left there.
  for (const Section &section : sections) {
    // With 0x1000 file bytes and a virtual size of 0x3000, 0x2000 bytes are cleared from
    // virtualAddress + 0x1000; a section with no file pointer is cleared from its start.
    std::uint32_t kept = section.Takes() ? section.rawSize : 0;
    if (section.virtualAddress != 0 && section.virtualSize > kept)
      std::memset(Pointer(section.virtualAddress + kept), 0, section.virtualSize - kept);
  }
  PROGRESS("Relocations complete.\n");
  return true;
}

// Reads the fixed-up headers, so it must run after ApplyFixups and before the moves, which may
// overwrite them. Image size and stack commit are plain sizes without the base, hence the image
// address is added in the fallback: 0x100000 + 0x30000 + 0x1000 gives 0x131000.
EntryPoint FindEntryPoint(const std::uint8_t *image, const Layout &layout,
                          const std::vector<Section> &sections) {
  const std::uint8_t *optional = image + layout.optional;
  EntryPoint point{U32(optional + kEntryField), 0};
  for (const Section &section : sections)
    if (strncasecmp(section.name, ".stack", 6) == 0)
      point.stackTop =
          section.virtualAddress == 0 ? 0 : section.virtualAddress + section.virtualSize;
  if (point.stackTop == 0)
    point.stackTop =
        Address(image) + U32(optional + kImageSizeField) + U32(optional + kStackCommitField);
  return point;
}

// The start program names its files from the current folder; the process's
// host folder becomes the DOS current folder, the only thing of the host it
// keeps.
void EnterCurrentFolder() {
  std::string dos;
  host::dos::HostPath folder;
  if (host::dos::CurrentFolder(0, dos) == ERROR_SUCCESS &&
      host::dos::Resolve(dos.c_str(), folder) == ERROR_SUCCESS && folder.IsFolder())
    (void)!chdir(folder.host.c_str());
}

[[noreturn]] void TransferControl(const EntryPoint &point) {
  PROGRESS("Shutting down ETS Kernel.\n");
  EnterCurrentFolder();
  ShutdownKernel();
  PROGRESS("Transferring control to target program.\n");
  // Writes out what the C streams still buffer; nothing after the jump would do it for this
  // program.
  std::fflush(nullptr);
  CallEntryFunc(point.entry, point.stackTop);
}

} // namespace

std::uint32_t MessageLevel() {
  return gLevel;
}

// A refusal by AuthenticateImage leaves the image as fetched. After ApplyFixups that is no longer
// so: when the moves fail the headers already hold absolute addresses, and the file must be
// fetched again for a new try.
bool ProcessImage(std::uint8_t *image, std::uint32_t size) {
  Layout layout{};
  if (!AuthenticateImage(image, size, layout)) {
    FAILURE("AuthenticateImage() failed.\n");
    return false;
  }
  ApplyFixups(image, layout);
  std::vector<Section> sections = ReadSections(image, layout);
  gEntryPoint = FindEntryPoint(image, layout, sections);
  if (!RelocateSections(sections)) {
    FAILURE("RelocateSections() failed.\n");
    return false;
  }
  return true;
}

EntryPoint ImageEntryPoint() {
  return gEntryPoint;
}

void ShutdownKernel() {
  EtsKernelPublicInfo *info = EtsGetKernelPublicInfoPointer();
  // The list holds byte offsets and Entry is indexed in steps of four bytes, so 0x60 clears
  // element 24.
  for (unsigned offset : kServiceEntries)
    info->Entry[offset / 4] = 0;
}

void MaskInterruptControllers() {
  _outp(0x21, 0xFB);
  _outp(0xA1, 0xFF);
}

void SetFailingAllocation(int index) {
  gFailAllocation = index;
}

void Reset() {
  gImage = nullptr;
  gImageSize = 0;
  gLevel = 0xFFFFFFFFu;
  gEntryPoint = {0, 0};
  gFailAllocation = -1;
}

} // namespace setup::loader

using namespace setup::loader;

void SetProgram(const char *program, const char *arguments) {
  StartArg record;
  // The record is cleared first and each copy stops one byte short, so both texts end in a zero
  // however long the input is, and no stray stack bytes reach the file. A null argument leaves its
  // text empty.
  std::memset(&record, 0, sizeof record);
  if (program)
    std::strncpy(record.program, program, sizeof record.program - 1);
  if (arguments)
    std::strncpy(record.arguments, arguments, sizeof record.arguments - 1);
  FILE *file = dos_fopen(kStartArgFile, "wb");
  if (!file)
    return;
  std::fwrite(&record, sizeof record, 1, file);
  std::fclose(file);
}

void LoadProgram(void *address, const char *path) {
  gLevel = EtsGetMessageLevel("LoaderExampleMessageLevel");
  PROGRESS("------------------------------------------------\n");
  PROGRESS("Starting Loader.\n");
  gImage = FetchImage(address, path, gImageSize);
  if (!gImage)
    FAILURE("FetchImage() failed.\n");
}

void RunProgram() {
  if (!gImage)
    return;
  if (!ProcessImage(gImage, gImageSize)) {
    FAILURE("ProcessImage() failed.\n");
    return;
  }
  TransferControl(gEntryPoint);
}

int setup::loader::PoolRegion(const EtsKernelInfo &info, int index, void **base, DWORD *bytes) {
  if (!base || !bytes)
    return 0;
  if (index == 0) {
    *base = info.ConventionalMemoryBase;
    *bytes = info.ConventionalMemoryKB * 1024u;
    return 1;
  }
  // Region 1 is reported even when it is empty. With 16384 KB of extended memory it has 16777216 -
  // 2097152 = 14680064 bytes; with 2048 KB or less it has 0.
  if (index == 1) {
    // The load area stays out of the heap; a board with no more extended
    // memory than that gives the heap nothing there.
    const std::uint32_t extended = info.ExtendedMemoryKB * 1024u;
    *base = Pointer(Address(info.ExtendedMemoryBase) + kLoadAreaBytes);
    *bytes = extended > kLoadAreaBytes ? extended - kLoadAreaBytes : 0;
    return 1;
  }
  return 0;
}

extern "C" int EtsCustomGetMemPool(int index, void **base, DWORD *bytes) {
  // All four fields at zero mean the record has not been filled yet, so the system is asked then
  // and later calls use the kept answer.
  if (!gMemoryInfo.ConventionalMemoryBase && gMemoryInfo.ConventionalMemoryKB == 0 &&
      !gMemoryInfo.ExtendedMemoryBase && gMemoryInfo.ExtendedMemoryKB == 0)
    EtsGetSystemInfo(&gMemoryInfo, nullptr);
  return PoolRegion(gMemoryInfo, index, base, bytes);
}

extern "C" void CallEntryFunc(std::uint32_t entry, std::uint32_t stackTop) {
  // Comes first, so that no device interrupts while the thread record is changed and the stack is
  // switched.
  MaskInterruptControllers();
  // The panel's thread information block lies behind FS; here it is the
  // host's record of this thread.
  EtsThreadInformationBlock *block = EtsGetThreadInformationBlock();
  // 0xFFFFFFFF ends the Win32 chain of exception handlers, so the image starts with an empty chain
  // and the launcher's handlers, whose stack it leaves behind, are not called.
  block->ExceptionList = 0xFFFFFFFFu;
  block->TlsPointer = 0;
  EnterImage(entry, stackTop);
}
