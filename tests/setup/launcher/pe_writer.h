/*
 * Turns a description of an image into file bytes that a test can hand to a loader. A test changes
 * fields of Image, fills its sections, often from Pattern, and calls Build, which leaves the
 * description unchanged. Build grows one zero-filled buffer from front to back, and each part must
 * be sized before the Put helpers write into it, as they check no bounds. Field values are not
 * checked against each other, so malformed images can be described too.
 */
#pragma once
// A small PE32 writer for the loader's fixture images: a DOS header, the PE
// header with the fields the loader reads, the section table and each
// section's file bytes where the test puts them. Written from the file
// format, independently of the loader.

#include <cstdint>
#include <string>
#include <vector>

namespace pe {

// The sizes in memory and in the file are independent, so virtualSize may be larger or smaller
// than the data. A name is cut to 8 bytes.
struct Section {
  std::string name;
  std::uint32_t virtualAddress = 0; // relative to the image base
  std::uint32_t virtualSize = 0;
  std::vector<std::uint8_t> data; // raw size = data.size()
  std::uint32_t rawPointer = 0;   // 0: the next free place after the headers
};

// The defaults describe a PE32 image with no sections. sizeOfImage is not worked out from the
// sections, so one that reaches past 0x4000 needs it raised by hand.
struct Image {
  std::uint32_t imageBase = 0x100000;
  std::uint16_t magic = 0x10B;
  std::uint16_t dosSignature = 0x5A4D;
  std::uint32_t peSignature = 0x00004550;
  std::uint32_t peOffset = 0x80;
  std::uint32_t entry = 0x1000;
  std::uint32_t codeBase = 0x1000;
  std::uint32_t dataBase = 0x2000;
  std::uint32_t sizeOfImage = 0x4000;
  std::uint32_t stackCommit = 0x1000;
  std::uint32_t directoryCount = 16;
  std::vector<std::uint32_t> directoryAddresses; // the rest are 0
  std::vector<Section> sections;

  std::vector<std::uint8_t> Build() const {
    std::vector<std::uint8_t> file(peOffset + 4 + 20);
    Put16(file, 0, dosSignature);
    Put32(file, 0x3C, peOffset);
    Put32(file, peOffset, peSignature);
    const std::uint32_t fileHeader = peOffset + 4;
    // 96 fixed bytes and 8 for each directory: 16 directories give 224. The header stores this in
    // 16 bits, which is enough for up to 8179 directories.
    const std::uint32_t optionalSize = 96 + 8 * directoryCount;
    Put16(file, fileHeader + 0, 0x14C);
    Put16(file, fileHeader + 2, static_cast<std::uint16_t>(sections.size()));
    Put16(file, fileHeader + 16, static_cast<std::uint16_t>(optionalSize));
    Put16(file, fileHeader + 18, 0x0102);
    const std::uint32_t optional = fileHeader + 20;
    file.resize(optional + optionalSize);
    Put16(file, optional + 0, magic);
    Put32(file, optional + 16, entry);
    Put32(file, optional + 20, codeBase);
    Put32(file, optional + 24, dataBase);
    Put32(file, optional + 28, imageBase);
    Put32(file, optional + 32, 0x1000);
    Put32(file, optional + 36, 0x200);
    Put32(file, optional + 56, sizeOfImage);
    Put32(file, optional + 60, 0x400);
    Put32(file, optional + 72, 0x100000);
    Put32(file, optional + 76, stackCommit);
    Put32(file, optional + 92, directoryCount);
    // Addresses beyond directoryCount are dropped, because the header has no room for them.
    for (std::size_t d = 0; d < directoryAddresses.size() && d < directoryCount; ++d) {
      Put32(file, optional + 96 + 8 * static_cast<std::uint32_t>(d), directoryAddresses[d]);
      Put32(file, optional + 100 + 8 * static_cast<std::uint32_t>(d), 0x10);
    }
    const std::uint32_t table = optional + optionalSize;
    file.resize(table + 40 * sections.size());
    // With 16 directories and peOffset 0x80 the table starts at 0x178. Three sections end it at
    // 0x1F0, so data starts at 0x200; a fourth moves that to 0x400.
    std::uint32_t next = Align(static_cast<std::uint32_t>(file.size()), 0x200);
    for (std::size_t s = 0; s < sections.size(); ++s) {
      const Section &section = sections[s];
      const std::uint32_t header = table + 40 * static_cast<std::uint32_t>(s);
      for (std::size_t c = 0; c < 8 && c < section.name.size(); ++c)
        file[header + c] = static_cast<std::uint8_t>(section.name[c]);
      // A section without data gets pointer 0 even if rawPointer is set, and takes no file space.
      std::uint32_t raw = section.data.empty() ? 0 : section.rawPointer ? section.rawPointer : next;
      Put32(file, header + 8, section.virtualSize);
      Put32(file, header + 12, section.virtualAddress);
      Put32(file, header + 16, static_cast<std::uint32_t>(section.data.size()));
      Put32(file, header + 20, raw);
      if (raw == 0)
        continue;
      // The file only grows. A rawPointer into bytes already written overwrites them, so later
      // sections win.
      if (file.size() < raw + section.data.size())
        file.resize(raw + section.data.size());
      std::copy(section.data.begin(), section.data.end(), file.begin() + raw);
      // The maximum stops a low rawPointer from moving the free place back over earlier data.
      next = Align(std::max(next, raw + static_cast<std::uint32_t>(section.data.size())), 0x200);
    }
    return file;
  }

  static std::uint32_t Align(std::uint32_t value, std::uint32_t to) {
    return (value + to - 1) / to * to;
  }
  static void Put16(std::vector<std::uint8_t> &f, std::uint32_t at, std::uint16_t v) {
    f[at] = static_cast<std::uint8_t>(v);
    f[at + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  static void Put32(std::vector<std::uint8_t> &f, std::uint32_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      f[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
};

// Bytes 0, 1, 2, ... seeded so that each section's content is its own.
inline std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(size);
  // Steps of 7 wrap at 256, so seed 250 gives 250, 1, 8, and the sequence repeats only after 256
  // bytes.
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
  return bytes;
}

} // namespace pe
