/*
 * Loads a download image into separate code, data and retain memories and calls into it. Load()
 * copies the image, patches its addresses through Relocate(), runs the init entry, writes the
 * imported addresses into the POU table and runs init again. The interface record is the shared
 * state: Init() fills part of it and passes it to the program, and Entry(), PouAddress() and
 * PouSize() read it afterwards. The call methods therefore need a successful Load() first.
 */
#include "tests/tools/plcimg/test_loader.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "host/kernel/trap_plc_call.h"

namespace plctest {
namespace {

std::uint32_t U32(const std::uint8_t *p) {
  // The top byte is widened to unsigned before the shift, since as an int it could reach the sign
  // bit.
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t U16(const std::uint8_t *p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
void Put32(std::uint8_t *p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

} // namespace

std::vector<std::uint8_t> ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint32_t> DescriptionNumbers(const std::string &path,
                                              const std::vector<std::string> &keys) {
  const auto bytes = ReadFile(path);
  const std::string text(bytes.begin(), bytes.end());
  std::size_t at = text.find("\"layout128\"");
  std::vector<std::uint32_t> out;
  for (const std::string &key : keys) {
    at = text.find(key, at);
    // A missing key ends the search, so callers get fewer numbers than keys. Without a layout128
    // section the result is empty.
    if (at == std::string::npos)
      break;
    at += key.size();
    out.push_back(static_cast<std::uint32_t>(std::strtoul(text.c_str() + at, nullptr, 10)));
  }
  return out;
}

bool LoadedProgram::Load(const std::vector<std::uint8_t> &image, int layout,
                         const std::map<std::string, std::uint32_t> &library) {
  if (image.size() < 0x28)
    return Fail("short image");
  const std::uint8_t *h = image.data();
  std::uint32_t fixups, data_size, retain_size;
  if (layout == 100) {
    fixups = U32(h + 0x0C);
    data_size = U32(h + 0x10);
    retain_size = U32(h + 0x14);
    code_size_ = U32(h + 0x18);
  } else {
    // Layout 128 has one field for both values: the fixup list starts where the code ends.
    code_size_ = fixups = U32(h + 0x14);
    data_size = U32(h + 0x18);
    retain_size = U32(h + 0x1C);
  }
  if (retain_size > kRetainSize)
    return Fail("retain too large");
  if (!code_.Create(image.size() + 0x1000) || !data_.Create(data_size) ||
      !retain_.Create(kRetainSize))
    return Fail("no memory");
  // The fixup list and the names are copied too, since Relocate() and the binding below read them
  // from the code memory.
  std::memcpy(code_.base(), image.data(), image.size());

  std::uint32_t names = 0;
  if (!Relocate(fixups, &names))
    return false;
  // First initialisation, then the names, then the start as after a
  // download.
  if (!Init(1))
    return false;
  std::uint32_t table = U32(interface_ + 0x1E), sizes = U32(interface_ + 0x22);
  if (table == 0 || sizes == 0)
    return Fail("no POU tables");
  const std::uint8_t *p = code_.base() + names;
  while (*p != 0) {
    std::string name(reinterpret_cast<const char *>(p));
    p += name.size() + 1;
    // The slot is signed, so an import can lie before the table's start: slot -2 is 8 bytes below
    // it.
    auto slot = static_cast<std::int16_t>(U16(p));
    p += 2;
    auto bound = library.find(name);
    if (bound == library.end())
      return Fail("unbound name " + name);
    Put32(At(table) + 4 * slot, bound->second);
    Put32(At(sizes) + 4 * slot, 0);
  }
  return Init(0);
}

bool LoadedProgram::Relocate(std::uint32_t at, std::uint32_t *end) {
  int block = 0;
  std::uint32_t previous = 0;
  for (;;) {
    if (at + 2 > code_.size())
      return Fail("fixup list runs off the code");
    std::uint16_t word = U16(code_.base() + at);
    at += 2;
    if (word == 0xFFFF)
      break;
    // Stands for an empty block. With previous back at 0, a page 0 that follows opens the next
    // block.
    if (word == 0xFFFE) {
      ++block;
      previous = 0;
      continue;
    }
    std::uint32_t page = static_cast<std::uint32_t>(word) << 16;
    // Pages rise within a block, so one that does not rise opens the next. As previous starts at
    // 0, a first page 0 opens block 1 (data) and a later page 0 block 2 (retain).
    if (page <= previous)
      ++block;
    previous = page;
    std::uint16_t count = U16(code_.base() + at);
    at += 2;
    for (std::uint16_t i = 0; i < count; ++i, at += 2) {
      // Page word 1 with offset 0x0234 gives 0x10234.
      std::uint32_t target = page + U16(code_.base() + at);
      if (target + 4 > code_.size())
        return Fail("fixup outside the code");
      std::uint8_t *word_at = code_.base() + target;
      if (block == 1) {
        Put32(word_at, U32(word_at) + data_base());
      } else if (block == 2) {
        if (U32(word_at) >= kRetainSize)
          return Fail("retain fixup beyond the retain size");
        Put32(word_at, U32(word_at) + retain_base());
      }
    }
  }
  *end = at;
  return true;
}

bool LoadedProgram::Init(std::uint8_t kind) {
  std::memcpy(interface_ + 0x1E, code_.base() + 0x0C, 4);
  std::memcpy(interface_ + 0x22, code_.base() + 0x10, 4);
  interface_[0x26] = kind;
  // The header holds the entry as an offset from the code base; Relocate() adds just data and
  // retain bases.
  std::uint32_t entry = code_base() + U32(code_.base() + 8);
  return host::CallPlcCode(entry, {Address(interface_)});
}

std::uint32_t LoadedProgram::PouAddress(std::uint16_t pou) const {
  return U32(At(U32(interface_ + 0x1E)) + 4 * pou);
}
std::uint32_t LoadedProgram::PouSize(std::uint16_t pou) const {
  return U32(At(U32(interface_ + 0x22)) + 4 * pou);
}

std::uint32_t LoadedProgram::Entry(int direct_at, int pou_at) const {
  // A nonzero first word means that the record holds direct entry addresses. Otherwise it holds
  // 16-bit POU numbers to look up in the table.
  if (U32(interface_) != 0)
    return U32(interface_ + direct_at);
  return PouAddress(U16(interface_ + pou_at));
}

bool LoadedProgram::Cycle() {
  return host::CallPlcCode(Entry(0x00, 0x14), {});
}
bool LoadedProgram::Reset(bool warm) {
  return host::CallPlcCode(Entry(0x0C, 0x1A), {warm ? 1u : 0u});
}
bool LoadedProgram::CallPou(std::uint16_t pou) {
  return host::CallPlcCode(PouAddress(pou), {});
}

std::uint32_t LoadedProgram::ProjectId() {
  std::uint32_t id = 0;
  host::CallPlcCode(Entry(0x04, 0x16), {}, &id);
  return id;
}

std::uint32_t LoadedProgram::Segment(std::uint16_t segment) {
  // Stays 0 when the call stores no result.
  std::uint32_t address = 0;
  host::CallPlcCode(Entry(0x08, 0x18), {segment}, &address);
  return address;
}

} // namespace plctest
