#pragma once
// The boot project's files on the flash disk and the header of DEFAULT.PRG.
//
// DEFAULT.PRG, little-endian: u32 header version (1 or more), u32 sizes of
// the code, task configuration, I/O configuration and I/O description
// sections, from version 2 on a u32 program-info size; then the sections in
// that order. DEFAULT.CHK: one u32, the byte sum of DEFAULT.PRG.

#include <cstdint>
#include <memory>

constexpr const char *kBootProgramFile = "DEFAULT.PRG";
constexpr const char *kBootChecksumFile = "DEFAULT.CHK";
constexpr const char *kBootSymbolFile = "BOOT.SDB";
constexpr const char *kDownloadSymbolFile = "DOWNLOAD.SDB";
constexpr const char *kPersistFile = "persist.dat";
constexpr const char *kSourceFile = "source.dat";

// Sections read into memory must stay below this size.
constexpr std::uint32_t kBootSectionLimit = 0x20000;

enum BootSection {
  kSectionCode,
  kSectionTasks,
  kSectionIoConfig,
  kSectionIoDescription,
  kSectionProgramInfo,
  kBootSections
};

struct BootProjectHeader {
  std::uint32_t version;
  std::uint32_t size[kBootSections]; // the program-info size is 0 before version 2
};

// Reads the header field by field from the start of the open file: 20 bytes
// for version 1, 24 from version 2 on. False for version 0 or a header cut
// short.
bool BootHeaderRead(std::uint32_t file, BootProjectHeader *header);
// File position of a section; 0 when it lies beyond 32 bits (sizes that
// cannot describe a real file).
std::uint32_t BootSectionPosition(const BootProjectHeader &header, BootSection section);
// Reads a whole section from its own position; false when the file ends
// first.
bool BootSectionRead(std::uint32_t file, const BootProjectHeader &header, BootSection section,
                     void *to);
// Whether the file reaches the section's last byte: asked before a buffer
// is sized by a header field, so a damaged header allocates nothing.
bool BootSectionInFile(std::uint32_t file, const BootProjectHeader &header, BootSection section);
// A section below kBootSectionLimit bytes in a buffer of its own; null when
// it is larger, cannot be allocated or is cut short.
std::unique_ptr<std::uint8_t[]>
BootSectionReadSmall(std::uint32_t file, const BootProjectHeader &header, BootSection section);
