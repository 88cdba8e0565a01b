/*
 * Answers a program's questions about the kernel from one set of records, built on first use and
 * kept for the life of the process. The information calls copy values into the caller's
 * structures, while the public record and the communication settings are handed out as pointers to
 * the shared data. One lock guards the subsystem list and the refresh of the settings.
 */
#include "host/kernel/system_info.h"

#include <mutex>

#include "host/hw/pci.h"
#include "host/hw/port_bus.h"
#include "host/hw/rtc.h"
#include "host/kernel/machine.h"
#include "host/kernel/memory_pool.h"

namespace host {
namespace {

struct Records {
  std::mutex lock;
  EtsSubsysRecord *head = nullptr;
  EtsKernelPublicInfo publicInfo{};
  EtsVsbVars vsb{};
  unsigned vsbMachine = 0; // the description vsb was read from
};

// A port outside 1 to 4 counts as none: a setting of 5 gives 0.
DWORD HostCommPortOfMachine() {
  long port = Machine().Number("Kernel", "HostCommPort", 0);
  return port >= 1 && port <= 4 ? static_cast<DWORD>(port) : 0;
}

template <class F> DWORD EntryOf(F *function) {
  return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(function));
}

Records &TheRecords() {
  // The static initialiser runs once even when several threads arrive together.
  static Records *records = [] {
    auto *r = new Records;
    // The service entries lead to the host's own kernel calls.
    const DWORD services[] = {EntryOf(&EtsGetSystemInfo),
                              EntryOf(&EtsAddSubsysData),
                              EntryOf(&EtsGetVsbVarsPointer),
                              EntryOf(&EtsGetRTCTime),
                              EntryOf(&EtsPCIInit),
                              EntryOf(&_inp),
                              EntryOf(&_outp),
                              EntryOf(&EtsCustomCalloc),
                              EntryOf(&EtsCustomFree)};
    // services[i] belongs to kPublicServiceOffsets[i], so both lists must keep the same order and
    // length. Byte offset 0x60 becomes index 24, and the last, 0xE4, index 57 of 64.
    for (unsigned i = 0; i < sizeof(services) / sizeof(services[0]); ++i)
      r->publicInfo.Entry[kPublicServiceOffsets[i] / 4] = services[i];
    r->vsb.HostCommPort = HostCommPortOfMachine();
    r->vsbMachine = MachineGeneration();
    return r;
  }();
  return *records;
}

} // namespace
} // namespace host

extern "C" {

BOOL EtsGetSystemInfo(EtsKernelInfo *kernel, EtsSystemInfo *system) {
  if (!kernel && !system)
    return FALSE;
  if (kernel) {
    host::Records &r = host::TheRecords();
    std::lock_guard<std::mutex> guard(r.lock);
    kernel->ConventionalMemoryBase = nullptr;
    kernel->ConventionalMemoryKB = host::kConventionalMemoryKB;
    kernel->ExtendedMemoryBase = reinterpret_cast<void *>(host::kExtendedMemoryBase);
    kernel->ExtendedMemoryKB = host::kExtendedMemoryKB;
    kernel->SubsysList = r.head;
  }
  if (system)
    system->ProcessorType = 586;
  return TRUE;
}

BOOL EtsAddSubsysData(EtsSubsysRecord *record) {
  if (!record)
    return FALSE;
  host::Records &r = host::TheRecords();
  std::lock_guard<std::mutex> guard(r.lock);
  EtsSubsysRecord **link = &r.head;
  // Walks the links rather than the records, so an empty list and a tail are extended alike.
  // Adding A again to the list A, B would clear A's Next and cut B off, hence the refusal.
  for (; *link; link = &(*link)->Next)
    if (*link == record)
      return FALSE;
  record->Next = nullptr;
  *link = record;
  return TRUE;
}

EtsKernelPublicInfo *EtsGetKernelPublicInfoPointer(void) {
  return &host::TheRecords().publicInfo;
}

EtsVsbVars *EtsGetVsbVarsPointer(void) {
  host::Records &r = host::TheRecords();
  std::lock_guard<std::mutex> guard(r.lock);
  // A description loaded since the last call describes another machine.
  const unsigned machine = host::MachineGeneration();
  // The generation is read before the port, so a description loaded in between is noticed on the
  // next call. The settings change in place and earlier pointers stay valid.
  if (r.vsbMachine != machine) {
    r.vsb.HostCommPort = host::HostCommPortOfMachine();
    r.vsbMachine = machine;
  }
  return &r.vsb;
}

} // extern "C"
