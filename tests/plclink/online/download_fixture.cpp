#include "tests/plclink/online/download_fixture.h"

#include <cstdlib>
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
#include "plclink/online/download_services.h"
#include "plclink/online/download_state.h"
#include "plclink/online/online_buffers.h"
#include "plclink/online/pou_overlay.h"
#include "tests/plclink/kernel/plc_loader.h"

namespace {

std::uint16_t Get16(const Bytes &b, std::size_t at) {
  return std::uint16_t(b[at] | b[at + 1] << 8);
}
std::uint32_t Get32(const Bytes &b, std::size_t at) {
  return Get16(b, at) | std::uint32_t(Get16(b, at + 2)) << 16;
}

using Service = std::uint32_t (*)(std::uint32_t);

Service ServiceFor(std::uint8_t code) {
  switch (code) {
  case 34:
    return SvcOnlineChange;
  case 40:
    return SvcPouOverlay;
  case 45:
    return SvcConfigDownload;
  case 65:
    return SvcBootProjectCommit;
  case 67:
    return SvcLoadSymbols;
  case 100:
    return SvcDownload;
  default:
    return SvcDownload128;
  }
}

} // namespace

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
  PouOverlayOff();
  PlcTrapRemove();
  PlcMemoriesFree();
  TargetRetainBufferFree();
  TempDrives::TearDown();
}

Bytes DownloadTest::Image(const std::string &program, int layout) {
  return plctest::ReadFile(plctest::PlcFile(program, "image" + std::to_string(layout) + ".bin"));
}

std::uint32_t DownloadTest::Number(const std::string &program, const std::string &key) {
  const auto numbers = plctest::ProgramNumbers(program, {"\"" + key + "\": "});
  return numbers.empty() ? 0 : numbers[0];
}

std::uint16_t DownloadTest::PouNumber(const std::string &program, const std::string &name) {
  const Bytes bytes = plctest::ReadFile(plctest::PlcFile(program, "program.json"));
  const std::string text(bytes.begin(), bytes.end());
  const std::size_t named = text.find("\"name\": \"" + name + "\"");
  const std::size_t number = text.rfind("\"number\": ", named);
  if (named == std::string::npos || number == std::string::npos)
    return 0xFFFF;
  return std::uint16_t(std::strtoul(text.c_str() + number + 10, nullptr, 10));
}

std::size_t DownloadTest::ImportListAt(const Bytes &image, int layout) {
  std::size_t at = Get32(image, layout == 100 ? 0x0C : 0x14);
  for (;;) {
    const std::uint16_t word = Get16(image, at);
    at += 2;
    if (word == 0xFFFF)
      return at;
    if (word == 0xFFFE)
      continue;
    at += 2 + 2u * Get16(image, at);
  }
}

Bytes DownloadTest::WithImports(Bytes image, int layout,
                                const std::vector<std::pair<std::string, int>> &imports) {
  image.resize(ImportListAt(image, layout));
  for (const auto &[name, slot] : imports) {
    image.insert(image.end(), name.begin(), name.end());
    image.push_back(0);
    image.push_back(std::uint8_t(slot));
    image.push_back(std::uint8_t(slot >> 8));
  }
  image.push_back(0);
  return image;
}

void DownloadTest::Download(const Bytes &image, std::uint8_t code) {
  {
    CodeLockWriter lock;
    std::uint32_t base = BackupMemBase();
    if (code != 34) {
      PlcSetState(kPlcStop);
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
  const auto length = std::uint32_t(image.size() + (code == 128 ? 0 : 6));
  answer_.assign(AnswerBuffer, AnswerBuffer + ServiceFor(code)(length));
  OnlineServicePostHook(RequestBuffer, length);
}

void DownloadTest::Serve(const Bytes &request) {
  std::memcpy(RequestBuffer, request.data(), request.size());
  const auto length = std::uint32_t(request.size());
  answer_.assign(AnswerBuffer, AnswerBuffer + ServiceFor(request[0])(length));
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
