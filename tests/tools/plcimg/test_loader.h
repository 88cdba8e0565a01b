#pragma once
// A small loader of download images for the tests, written from the format
// description on its own (it shares nothing with the image builder): it
// places the image in a code memory, relocates it against a data memory and
// a retain memory, calls the init entry, binds the imported names and finds
// the entries, as the soft PLC's kernel does.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/kernel/code_memory.h"

namespace plctest {

std::vector<std::uint8_t> ReadFile(const std::string &path);

// Numbers from a program.json, in layout 128: each key is searched after the
// one before it, and the number behind it read.
std::vector<std::uint32_t> DescriptionNumbers(const std::string &path,
                                              const std::vector<std::string> &keys);

class LoadedProgram {
public:
  static constexpr std::uint32_t kRetainSize = 0x7FF0;

  // Layout 100 or 128. `library` maps imported names to entry addresses.
  // False (with a reason in error()) when the image is refused.
  bool Load(const std::vector<std::uint8_t> &image, int layout,
            const std::map<std::string, std::uint32_t> &library);

  // Calls the entries through the trap service's PLC call.
  bool Cycle();
  bool Reset(bool warm);
  std::uint32_t ProjectId();
  std::uint32_t Segment(std::uint16_t segment);
  bool CallPou(std::uint16_t pou);

  std::uint32_t PouAddress(std::uint16_t pou) const;
  std::uint32_t PouSize(std::uint16_t pou) const;
  std::uint8_t *M() { return At(Segment(0)); }
  std::uint8_t *I() { return At(Segment(1)); }
  std::uint8_t *Q() { return At(Segment(2)); }
  std::uint32_t code_base() const { return Address(code_.base()); }
  std::uint32_t data_base() const { return Address(data_.base()); }
  std::uint32_t retain_base() const { return Address(retain_.base()); }
  const std::string &error() const { return error_; }

  static std::uint32_t Address(const void *p) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
  }
  static std::uint8_t *At(std::uint32_t address) {
    return reinterpret_cast<std::uint8_t *>(static_cast<std::uintptr_t>(address));
  }

private:
  bool Fail(const std::string &why) {
    error_ = why;
    return false;
  }
  bool Relocate(std::uint32_t at, std::uint32_t *end);
  bool Init(std::uint8_t kind);
  std::uint32_t Entry(int direct_at, int pou_at) const;

  host::CodeMemory code_, data_, retain_;
  std::uint32_t code_size_ = 0;
  // The record the kernel hands to the init entry.
  std::uint8_t interface_[0x33] = {};
  std::string error_;
};

} // namespace plctest
