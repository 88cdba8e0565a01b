#include "tests/fuzz/fuzz_plc.h"

#include <algorithm>
#include <cstring>

#include "host/kernel/clock.h"
#include "plclink/kernel/code_lock.h"
#include "plclink/kernel/kernel_peers.h"
#include "plclink/kernel/plc_memories.h"
#include "plclink/kernel/plc_services.h"
#include "plclink/kernel/plc_state.h"
#include "plclink/kernel/pou_table.h"
#include "plclink/kernel/program_info.h"
#include "plclink/kernel/system_events.h"
#include "plclink/kernel/target_settings.h"
#include "plclink/kernel/task_slots.h"
#include "plclink/online/download/download.h"
#include "plclink/online/download/download_state.h"
#include "plclink/online/links/online_buffers.h"
#include "plclink/online/online_dispatch.h"
#include "plclink/online/online_session.h"
#include "tests/fuzz/fuzz_bytes.h"
#include "tests/fuzz/fuzz_drives.h"

// Poisoning the request buffer behind a request needs the address sanitizer
// (clang names it one way, g++ another).
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define FUZZ_ASAN 1
#endif
#if defined(FUZZ_ASAN)
#include <sanitizer/asan_interface.h>
#define FUZZ_POISON(at, size) ASAN_POISON_MEMORY_REGION(at, size)
#define FUZZ_UNPOISON(at, size) ASAN_UNPOISON_MEMORY_REGION(at, size)
#else
#define FUZZ_POISON(at, size) ((void)(at), (void)(size))
#define FUZZ_UNPOISON(at, size) ((void)(at), (void)(size))
#endif

void FuzzPlcStart() {
  static const bool started = [] {
    FuzzDrivesStart();
    host::ClockSetManual(true);
    return PlcMemoriesAllocate(kDefaultMemorySize);
  }();
  if (!started)
    __builtin_trap();
}

void FuzzPlcReset() {
  FuzzPlcStart();
  // A download resizes the memories it needs; the next input starts with
  // those of a fresh kernel, not with what an earlier input left.
  if (CodeMemSize(kMemCode) != kDefaultMemorySize ||
      CodeMemSize(kMemBackup) != kDefaultMemorySize || DataMemSize() != kDefaultMemorySize)
    if (!PlcMemoriesAllocate(kDefaultMemorySize))
      __builtin_trap();
  CodeLockWriter lock;
  PlcSetState(kPlcStop);
  CodeStateSetNoProgram();
  PouTableClear();
  TargetSettingsDefaults(&TargetSettingsGet());
  ProgramInfoClear();
  SysEventsInit();
  TaskSlotsClear();
  TraceReset();
  SymbolTableClear();
  IoConfInit();
  DebugReset();
  OnlineSessionInit();
  OnlineBuffersInit();
  PlcSetLastError(0, nullptr);
  MissingNamesClear();
  LastDownloadKind = kDownloadNone;
}

std::uint32_t FuzzServe(const std::vector<std::uint8_t> &request, OnlineLink link) {
  if (request.empty())
    return 0;
  const std::uint8_t code = request[0];
  std::uint32_t length = std::uint32_t(request.size());
  if (OnlineRequestStreamed(code)) {
    // As link A streams it: the image into its code memory, the code alone
    // into the request buffer.
    CodeLockWriter lock;
    const bool change = code == 34;
    if (!change) {
      PlcSetState(kPlcStop);
      CodeStateSetNoProgram();
    }
    const std::uint32_t base = change ? BackupMemBase() : CodeMemBase();
    // Layout 128 streams whole, its service code the image's first byte;
    // the others after a head of their own.
    const std::uint32_t skip = code == 128 ? 0 : 1;
    const std::uint32_t room = CodeMemSize(change ? kMemBackup : kMemCode);
    const std::uint32_t image = std::min(length - skip, room);
    std::memcpy(PlcPointer(base), request.data() + skip, image);
    StreamedImageLength = image;
    RequestBuffer[0] = code;
    length = image + (code == 128 ? 0 : 6);
  } else {
    FuzzRequest(request);
    length = std::min(length, kOnlineBufferSize);
  }
  const std::uint32_t answer = OnlineDispatchFor(link, length);
  FuzzRequestDone();
  AnswerPending = 0;
  if (answer > kOnlineBufferSize)
    __builtin_trap();
  return answer;
}

const std::uint8_t *FuzzRequest(const std::vector<std::uint8_t> &request) {
  const std::uint32_t length = std::min(std::uint32_t(request.size()), kOnlineBufferSize);
  if (length != 0)
    std::memcpy(RequestBuffer, request.data(), length);
  // Nothing behind the request may be read.
  FUZZ_POISON(RequestBuffer + length, kOnlineBufferSize - length);
  return RequestBuffer;
}

void FuzzRequestDone() {
  FUZZ_UNPOISON(RequestBuffer, kOnlineBufferSize);
}

void FuzzLogin(OnlineLink link) {
  FuzzServe({1, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0}, link);
}

void FuzzServeSession(FuzzBytes &in, const std::uint8_t *codes, std::size_t count,
                      OnlineLink link) {
  if ((in.U8() & 1) == 0)
    FuzzLogin(link);
  for (int n = 0; n < 16 && !in.Empty(); ++n) {
    const std::uint8_t code = codes[in.U8() % count];
    const std::vector<std::uint8_t> rest = in.Chunk();
    std::vector<std::uint8_t> request(1 + rest.size(), code);
    std::copy(rest.begin(), rest.end(), request.begin() + 1);
    FuzzServe(request, link);
  }
}
