// A panel program for the process tests. Built twice: as a kernel image
// (KERNEL_IMAGE: start-up rows of its own and every kernel hook) and as a
// plain program. Every step prints a line, so the test sees the order.
//   main         reports what the start-up left behind
//   exit <code>  ends through ExitProcess(code)
//   exit-again   an exit callback calls ExitProcess(9)
//   reset        ends through EtsReset
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/kernel/memory_pool.h"
#include "host/kernel/process.h"
#include "host/kernel/startup_table.h"
#include "host/kernel/system_info.h"
#include "host/kernel/ticks.h"

#if KERNEL_IMAGE

namespace {

void Early() {
  std::printf("row Early\n");
}
void Fix() {
  std::printf("row Fix\n");
}
int DeviceType() {
  return 3;
}

int mouseDeviceType = 3;
void *mouseData[15] = {nullptr, nullptr, nullptr, nullptr, &mouseDeviceType};
EtsSubsysRecord mouseRecord = {0x554F4D64, nullptr, 24, 60, mouseData, 0};

} // namespace

extern "C" const EtsStartupInsert EtsCustomStartupRows[] = {
    {"Memory is initialized.", {1, Early, "Early"}},
    {"All filesystems are initialized.", {1, Fix, "Fix"}},
    {nullptr, {0, nullptr, nullptr}},
};

// Keeps the first 2 MB of extended memory out of the heap.
extern "C" int EtsCustomGetMemPool(int index, void **base, DWORD *bytes) {
  std::printf("pool %d\n", index);
  EtsKernelInfo info{};
  EtsGetSystemInfo(&info, nullptr);
  if (index == 0) {
    *base = info.ConventionalMemoryBase;
    *bytes = info.ConventionalMemoryKB * 1024;
    return 1;
  }
  if (index == 1) {
    *base = static_cast<char *>(info.ExtendedMemoryBase) + 0x200000;
    *bytes = info.ExtendedMemoryKB * 1024 - 0x200000;
    return 1;
  }
  return 0;
}

extern "C" int EtsCustomGetMouseDriver(EtsMouseDriverDescriptor *descriptor,
                                       EtsRaiseEventFunction raise) {
  std::printf("mouse %s\n", raise == &host::RaisePointerEvent ? "raise" : "other raise");
  descriptor->GetDeviceType = DeviceType;
  EtsAddSubsysData(&mouseRecord);
  return 1;
}

extern "C" void EtsCustomExitProcess(DWORD exitCode) {
  std::printf("hook %u\n", exitCode);
  EtsExitRecord record{0, exitCode};
  EtsCallExitHandlers(&record);
  std::printf("hook returns\n");
}

#endif

namespace {

void *SubSysLocate(DWORD id) {
  EtsKernelInfo info{};
  EtsGetSystemInfo(&info, nullptr);
  for (EtsSubsysRecord *r = info.SubsysList; r; r = r->Next)
    if (r->Id == id)
      return r->Data;
  return nullptr;
}

int Report() {
  std::printf("main\n");
  host::MemoryRegion kept = host::MemoryKeptFree();
  std::printf("kept %#x %#x\n", kept.base, kept.bytes);
  if (kept.bytes != 0) { // the program may load code there
    auto *p = reinterpret_cast<volatile unsigned char *>(static_cast<std::uintptr_t>(kept.base));
    p[0] = 0xC3;
    p[kept.bytes - 1] = 0xC3;
  }
  auto **mouse = static_cast<int **>(SubSysLocate(0x554F4D64));
  std::printf("mouse type %d\n", mouse ? *mouse[4] : 0);
  EtsMouseDriverDescriptor d = host::MouseDriverDescriptor();
  std::printf("descriptor %d\n", d.GetDeviceType ? d.GetDeviceType() : 0);
  return 0;
}

int ExitCallback(void *record, unsigned long parameter) {
  std::printf("callback %lu code %u\n", parameter, static_cast<EtsExitRecord *>(record)->exitCode);
  return 1;
}
int SecondExitCallback(void *record, unsigned long parameter) {
  return ExitCallback(record, parameter);
}
int ExitAgainCallback(void *, unsigned long) {
  std::printf("exit again\n");
  ExitProcess(9);
}

} // namespace

int main(int argc, char **argv) {
  if (argc >= 2 && std::strcmp(argv[1], "main") == 0)
    return Report();
  if (argc >= 3 && std::strcmp(argv[1], "exit") == 0) {
    EtsRegisterCallback(ETS_CB_EXIT, ExitCallback, 1, 1);
    EtsRegisterCallback(ETS_CB_EXIT, SecondExitCallback, 2, 1);
    std::printf("exit\n");
    ExitProcess(static_cast<UINT>(std::atoi(argv[2])));
  }
  if (argc >= 2 && std::strcmp(argv[1], "exit-again") == 0) {
    EtsRegisterCallback(ETS_CB_EXIT, ExitAgainCallback, 0, 1);
    EtsRegisterCallback(ETS_CB_EXIT, ExitCallback, 1, 1);
    ExitProcess(4);
  }
  if (argc >= 2 && std::strcmp(argv[1], "reset") == 0) {
    std::printf("before reset\n");
    std::fflush(stdout);
    std::printf("lost"); // a reset flushes nothing
    EtsReset();
  }
  return 2;
}
