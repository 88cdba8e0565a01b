// The soft PLC in a test build of the plug-in, with a probe in place of
// the links (link B is silent): when a test asks, the link's poll (inside the PLC cycle, in the
// loop thread) loads a program of the image builder as a download would.
// In place of the boot project, a program named in the environment
// (PLC_PROBE_PROGRAM) is loaded at start, for runs of HMI.EXE, and its retain
// segment restored from the non-volatile window as the boot load does. The
// test also reads the PLC's state and its segment cells.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>

#include "plclink/kernel/kernel_peers.h"
#include "plclink/kernel/plc_program.h"
#include "plclink/kernel/plc_segments.h"
#include "plclink/kernel/plc_state.h"
#include "plclink/kernel/retain_image.h"
#include "plclink/kernel/target_settings.h"
#include "tests/plclink/kernel/plc_loader.h"

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex requestMutex;
std::condition_variable requestDone;
std::string requestedProgram;
bool requestPending = false;
int requestRun = 0;
int requestStatus = 0;

} // namespace

void LinkIdleHook() {}
void BlockLinkReset(std::uint8_t) {}
void RouteLinkPoll() {}
void RouteLinkReset(std::uint8_t) {}
void OnlineBuffersClear() {}
void LinksClose() {}
void OnlineSessionInit() {}
void OnlineBuffersInit() {}

// In place of the download part: the retain size of the program loaded.
std::uint32_t RetainSizeGet() {
  return plctest::LoadedRetainSize();
}
std::uint8_t DownloadKindLast() {
  return 0;
}

void BootProjectLoad(std::int8_t skip, std::int8_t) {
  const char *program = std::getenv("PLC_PROBE_PROGRAM");
  if (skip || !program || plctest::LoadProgram(program) != 0)
    return;
  if (TargetSettingsGet().retainMode != kRetainModeNone)
    RestoreRetainImage(PlcGetSegmentAddress(kProgramSegmentRetain), RetainSizeGet());
}
void ProgramInfoClear() {}

void BlockLinkPoll() {
  std::lock_guard<std::mutex> lock(requestMutex);
  if (!requestPending)
    return;
  requestStatus = plctest::LoadProgram(requestedProgram, requestRun != 0);
  requestPending = false;
  requestDone.notify_all();
}

// Loads the program in the loop thread; its status, or -1 when the PLC
// cycle did not take the request within 30 s.
PROBE_EXPORT int probe_load_program(const char *program, int run) {
  std::unique_lock<std::mutex> lock(requestMutex);
  requestedProgram = program;
  requestRun = run;
  requestPending = true;
  if (!requestDone.wait_for(lock, std::chrono::seconds(30), [] { return !requestPending; })) {
    requestPending = false;
    return -1;
  }
  return requestStatus;
}

PROBE_EXPORT int probe_plc_state() {
  return PlcState;
}

PROBE_EXPORT std::uint32_t probe_segment_cell(unsigned cell) {
  return cell < kSegmentCells ? __atomic_load_n(&SegmentPointers[cell], __ATOMIC_ACQUIRE) : 0;
}
