/*
 * Puts the PLC kernel on the test's thread and drives its online dispatcher without a link. SetUp
 * allocates the memories and starts the kernel, which the segment accessors and downloads rely on,
 * and TearDown takes it all down again. Download writes an image straight into code memory and
 * dispatches the request that completes it, while Serve dispatches a request held whole in the
 * buffer. Both copy the answer out of the shared AnswerBuffer, so answer() stays valid until the
 * next request.
 */
#include "tests/plclink/online/download_fixture.h"

#include <cstring>

#include "host/kernel/clock.h"
#include "host/kernel/win32_files.h"
#include "plclink/kernel/code_lock.h"
#include "plclink/kernel/kernel_peers.h"
#include "plclink/kernel/plc_cycle.h"
#include "plclink/kernel/plc_memories.h"
#include "plclink/kernel/plc_program.h"
#include "plclink/kernel/plc_services.h"
#include "plclink/kernel/plc_state.h"
#include "plclink/kernel/target_settings.h"
#include "plclink/online/download/download_state.h"
#include "plclink/online/download/pou_overlay.h"
#include "plclink/online/links/online_buffers.h"
#include "plclink/online/online_dispatch.h"

namespace {} // namespace

Bytes StatusAndNames(std::uint16_t status, const std::vector<std::string> &names) {
  Bytes out{std::uint8_t(status), std::uint8_t(status >> 8)};
  for (const std::string &name : names) {
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
  }
  return out;
}

void DownloadTest::SetUp() {
  TempDrives::SetUp();
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\"));
  host::ClockSetManual(true);
  ASSERT_TRUE(PlcMemoriesAllocate(kDefaultMemorySize));
  ASSERT_TRUE(PlcTrapInstall());
  PlcInit();
  LastDownloadKind = kDownloadNone;
}

void DownloadTest::TearDown() {
  // A test may end with the overlay still on, so it goes while the memories are still there.
  PouOverlayOff();
  PlcTrapRemove();
  PlcMemoriesFree();
  TargetRetainBufferFree();
  TempDrives::TearDown();
}

void DownloadTest::Download(const Bytes &image, std::uint8_t code) {
  {
    CodeLockWriter lock;
    // Service 34 fills the backup memory and leaves the PLC state alone; the other codes stop the
    // program first.
    std::uint32_t base = BackupMemBase();
    if (code != 34) {
      // What link A does at a download's start.
      PlcSetState(kPlcStop);
      DebugCodeDiscarded();
      CodeStateSetNoProgram();
      base = CodeMemBase();
    }
    ASSERT_LE(image.size(), CodeMemSize(code == 34 ? kMemBackup : kMemCode));
    std::memcpy(PlcPointer(base), image.data(), image.size());
    // Without a head skip the request's service code is the image's first byte.
    if (code == 128 || (code == 34 && DownloadKindLast() == 128))
      *PlcPointer(base) = code;
  }
  RequestBuffer[0] = code;
  StreamedImageLength = std::uint32_t(image.size());
  // Services 100 and 34 count six head bytes that are not in the image: 1000 image bytes make a
  // request of 1006, but 1000 for service 128.
  const auto length = std::uint32_t(image.size() + (code == 128 ? 0 : 6));
  answer_.assign(AnswerBuffer, AnswerBuffer + OnlineServiceDispatch(length));
}

void DownloadTest::Serve(const Bytes &request, OnlineLink link) {
  std::memcpy(RequestBuffer, request.data(), request.size());
  const auto length = std::uint32_t(request.size());
  answer_.assign(AnswerBuffer, AnswerBuffer + OnlineDispatchFor(link, length));
}

void DownloadTest::Cycles(int count) {
  for (int i = 0; i < count; ++i)
    PlcCycle();
}

std::uint8_t *DownloadTest::M() {
  return PlcPointer(PlcGetSegmentAddress(kProgramSegmentM));
}
std::uint8_t *DownloadTest::I() {
  return PlcPointer(PlcGetSegmentAddress(kProgramSegmentI));
}
std::uint8_t *DownloadTest::Q() {
  return PlcPointer(PlcGetSegmentAddress(kProgramSegmentQ));
}
