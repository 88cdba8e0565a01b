/*
 * Models PCI configuration space as a sorted list of functions, each with 256 register bytes,
 * parsed from the machine description on first use. The exported calls are thin wrappers around a
 * shared search and a shared register read and write. Each of these gets the model through one
 * accessor that locks it, loads it if needed and leaves the lock with the caller. With the BIOS
 * switched off the exported calls all fail, but the host's own register lookup still works.
 */
#include "host/hw/pci.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <strings.h>
#include <vector>

#include "host/kernel/machine.h"

namespace host {
namespace {

constexpr std::size_t kTraceCapacity = 1024;

struct Function {
  unsigned bus = 0, device = 0, function = 0;
  std::array<std::uint8_t, 256> config{};

  // Leaves the low 8 bits free for the register number. Bus 1, device 2, function 3 gives 0x11300.
  // The same number is the sort key.
  unsigned Location() const { return bus << 16 | device << 11 | function << 8; }
  // Bytes are combined in little-endian order. There is no bounds check, so callers must keep reg
  // + width within 256.
  std::uint32_t Get(unsigned reg, unsigned width) const {
    std::uint32_t v = 0;
    for (unsigned i = 0; i < width; ++i)
      v |= std::uint32_t{config[reg + i]} << (8 * i);
    return v;
  }
  void Set(unsigned reg, unsigned width, std::uint32_t v) {
    for (unsigned i = 0; i < width; ++i)
      config[reg + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
};

// Identification, class, header type, subsystem ids and interrupt pin are
// fixed by the device; writes to them are ignored as on real hardware.
bool Writable(unsigned reg) {
  // This lets through the command register, cache line size, latency timer, base addresses,
  // expansion ROM base, interrupt line and the device-specific area from 0x40. The status register
  // at 0x06 is among the bytes left out.
  return reg == 0x04 || reg == 0x05 || reg == 0x0C || reg == 0x0D || (reg >= 0x10 && reg < 0x28) ||
         (reg >= 0x30 && reg < 0x34) || reg == 0x3C || reg >= 0x40;
}

struct Model {
  std::mutex lock;
  bool loaded = false;
  bool bios = true;
  std::vector<Function> functions; // in bus, device, function order
  BusTrace trace{kTraceCapacity};
};

Model &TheModel() {
  static Model *model = new Model; // lives as long as any thread may ask
  return *model;
}

bool Hex(const std::string &text, unsigned long limit, std::uint32_t &out) {
  if (text.empty())
    return false;
  char *end = nullptr;
  unsigned long v = std::strtoul(text.c_str(), &end, 16);
  // The whole text must be a number, so "10B5x" is refused, and out is left alone on failure.
  if (*end != '\0' || v > limit)
    return false;
  out = static_cast<std::uint32_t>(v);
  return true;
}

// "vendor:device" (both hexadecimal).
bool IdPair(const std::string &text, std::uint32_t &first, std::uint32_t &second) {
  std::size_t colon = text.find(':');
  return colon != std::string::npos && Hex(text.substr(0, colon), 0xFFFF, first) &&
         Hex(text.substr(colon + 1), 0xFFFF, second);
}

// A location "bus:device.function" and a value "vendor:device field=value ...".
bool ParseFunction(const std::string &key, const std::string &value, Function &f) {
  unsigned bus = 0, device = 0, function = 0;
  char tail = 0;
  // The extra %c catches trailing text: "0:9.0" converts three fields, while "0:9.0x" converts
  // four and is refused.
  if (std::sscanf(key.c_str(), "%x:%x.%x%c", &bus, &device, &function, &tail) != 3 || bus > 0xFF ||
      device > 0x1F || function > 7)
    return false;
  f.bus = bus;
  f.device = device;
  f.function = function;
  std::istringstream words(value);
  std::string word;
  std::uint32_t vendor = 0, id = 0;
  if (!(words >> word) || !IdPair(word, vendor, id))
    return false;
  f.Set(0x00, 2, vendor);
  f.Set(0x02, 2, id);
  while (words >> word) {
    std::size_t eq = word.find('=');
    if (eq == std::string::npos)
      return false;
    std::string name = word.substr(0, eq), text = word.substr(eq + 1);
    std::uint32_t a = 0, b = 0;
    // The class code fills three bytes from 0x09 up. 0x028000 puts 0x00 at 0x09, 0x80 at 0x0A and
    // 0x02 at 0x0B, so a 3-byte read at 0x09 gives the same number back. A known name with a bad
    // value drops through to the final else and rejects the entry.
    if (strcasecmp(name.c_str(), "class") == 0 && Hex(text, 0xFFFFFF, a)) {
      f.Set(0x09, 1, a);
      f.Set(0x0A, 2, a >> 8);
    } else if (strcasecmp(name.c_str(), "subsystem") == 0 && IdPair(text, a, b)) {
      f.Set(0x2C, 2, a);
      f.Set(0x2E, 2, b);
    } else if (strcasecmp(name.c_str(), "irq") == 0) {
      // The interrupt line is decimal, unlike the other fields, which are hexadecimal.
      char *end = nullptr;
      unsigned long line = std::strtoul(text.c_str(), &end, 10);
      if (text.empty() || *end != '\0' || line > 0xFF)
        return false;
      f.Set(0x3C, 1, static_cast<std::uint32_t>(line));
      f.Set(0x3D, 1, 1); // interrupt pin INTA#
    } else if (name.size() == 4 && strncasecmp(name.c_str(), "bar", 3) == 0 && name[3] >= '0' &&
               name[3] <= '5' && Hex(text, 0xFFFFFFFF, a)) {
      // Base addresses are 4 bytes apart from 0x10, so bar5 lands at 0x24.
      f.Set(0x10 + 4 * unsigned(name[3] - '0'), 4, a);
    } else {
      return false;
    }
  }
  return true;
}

// The caller must hold the model's lock, since the function list is emptied and rebuilt in place.
void Load(Model &m) {
  const MachineDescription &d = Machine();
  // Only "no", in any case, switches the BIOS off; a missing entry or another word leaves it on.
  m.bios = strcasecmp(d.Value("PCI", "Bios", "yes").c_str(), "no") != 0;
  m.functions.clear();
  for (const auto &[key, value] : d.Section("PCI")) {
    // The switch shares the section with the functions and would otherwise be reported as a bad
    // location.
    if (strcasecmp(key.c_str(), "Bios") == 0)
      continue;
    Function f;
    if (ParseFunction(key, value, f))
      m.functions.push_back(f);
    else
      std::fprintf(stderr, "machine: [PCI] %s = %s: not understood, ignored\n", key.c_str(),
                   value.c_str());
  }
  // Searches count matches in this order, so it decides which function an index means. Being
  // stable, the sort keeps entries with the same location in their given order, and lookups by
  // location find the first.
  std::stable_sort(
      m.functions.begin(), m.functions.end(),
      [](const Function &a, const Function &b) { return a.Location() < b.Location(); });
  m.loaded = true;
}

// The lock is handed out through guard because the returned model is valid to use only while it is
// held; a reload could otherwise replace the functions during a search.
Model &Loaded(std::unique_lock<std::mutex> &guard) {
  Model &m = TheModel();
  guard = std::unique_lock<std::mutex>(m.lock);
  if (!m.loaded)
    Load(m);
  return m;
}

template <class Match> BOOL Find(DWORD index, EtsPCIDevice *device, Match match) {
  if (!device)
    return FALSE;
  std::unique_lock<std::mutex> guard;
  Model &m = Loaded(guard);
  if (!m.bios)
    return FALSE;
  for (const Function &f : m.functions)
    if (match(f) && index-- == 0) {
      device->Bus = f.bus;
      device->Device = f.device;
      device->Function = f.function;
      return TRUE;
    }
  return FALSE;
}

// The pointer goes into the function list, so it must not outlive the caller's lock.
Function *At(Model &m, const EtsPCIDevice *device) {
  for (Function &f : m.functions)
    if (f.bus == device->Bus && f.device == device->Device && f.function == device->Function)
      return &f;
  return nullptr;
}

BOOL Read(EtsPCIDevice *device, DWORD reg, unsigned width) {
  // Alignment also provides the bounds check: with reg at most 0xFF and a multiple of width 1, 2
  // or 4, the access ends within the 256 bytes.
  if (!device || reg > 0xFF || reg % width != 0)
    return FALSE;
  std::unique_lock<std::mutex> guard;
  Model &m = Loaded(guard);
  Function *f = m.bios ? At(m, device) : nullptr;
  if (!f)
    return FALSE;
  device->Value = f->Get(reg, width);
  m.trace.Record(f->Location() | reg, width, false, device->Value);
  return TRUE;
}

BOOL Write(EtsPCIDevice *device, DWORD reg, unsigned width, std::uint32_t value) {
  if (!device || reg > 0xFF || reg % width != 0)
    return FALSE;
  std::unique_lock<std::mutex> guard;
  Model &m = Loaded(guard);
  Function *f = m.bios ? At(m, device) : nullptr;
  if (!f)
    return FALSE;
  // The trace gets the full value as written, including bytes the loop below drops. A double word
  // written to 0x04 changes 0x04 and 0x05 but leaves 0x06 and 0x07 as they were.
  m.trace.Record(f->Location() | reg, width, true, value);
  for (unsigned i = 0; i < width; ++i)
    if (Writable(reg + i))
      f->Set(reg + i, 1, value >> (8 * i));
  return TRUE;
}

} // namespace

void PciReload() {
  Model &m = TheModel();
  std::lock_guard<std::mutex> guard(m.lock);
  Load(m);
}

std::uint32_t PciDeviceRegister(std::uint16_t vendorId, std::uint16_t deviceId, unsigned reg,
                                std::uint32_t fallback) {
  std::unique_lock<std::mutex> guard;
  Model &m = Loaded(guard);
  // Four bytes from a register above 0xFC would run past the end of the configuration space.
  if (reg > 0xFC)
    return fallback;
  // The BIOS switch is not looked at here, so the host can place its window even on a board
  // without a PCI BIOS.
  for (const Function &f : m.functions)
    if (f.Get(0x00, 2) == vendorId && f.Get(0x02, 2) == deviceId)
      return f.Get(reg, 4);
  return fallback;
}

BusTrace &PciTrace() {
  return TheModel().trace;
}

} // namespace host

extern "C" {

BOOL EtsPCIInit(void) {
  std::unique_lock<std::mutex> guard;
  return host::Loaded(guard).bios ? TRUE : FALSE;
}

// The device id comes before the vendor id here, the reverse of PciDeviceRegister; both are 16
// bits wide, so the compiler would not notice a swap.
BOOL EtsPCIFindDevice(WORD deviceId, WORD vendorId, DWORD index, EtsPCIDevice *device) {
  return host::Find(index, device, [&](const host::Function &f) {
    return f.Get(0x00, 2) == vendorId && f.Get(0x02, 2) == deviceId;
  });
}

BOOL EtsPCIFindDeviceByClass(DWORD classCode, DWORD index, EtsPCIDevice *device) {
  // Compares the three bytes from 0x09, so a class code with bits set above the low 24 never
  // matches.
  return host::Find(index, device,
                    [&](const host::Function &f) { return f.Get(0x09, 3) == classCode; });
}

BOOL EtsPCIReadCfgByte(EtsPCIDevice *device, DWORD reg) {
  return host::Read(device, reg, 1);
}
BOOL EtsPCIReadCfgWord(EtsPCIDevice *device, DWORD reg) {
  return host::Read(device, reg, 2);
}
BOOL EtsPCIReadCfgDWord(EtsPCIDevice *device, DWORD reg) {
  return host::Read(device, reg, 4);
}
// The write calls leave device->Value unchanged; only reads store into it.
BOOL EtsPCIWriteCfgByte(EtsPCIDevice *device, DWORD reg, BYTE value) {
  return host::Write(device, reg, 1, value);
}
BOOL EtsPCIWriteCfgWord(EtsPCIDevice *device, DWORD reg, WORD value) {
  return host::Write(device, reg, 2, value);
}
BOOL EtsPCIWriteCfgDWord(EtsPCIDevice *device, DWORD reg, DWORD value) {
  return host::Write(device, reg, 4, value);
}

} // extern "C"
