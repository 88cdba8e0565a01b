#pragma once
// The probe program plc_iec_probe (tests/plc_programs/iec_probe.c),
// downloaded with plcclient into the plug-in that the HMI runtime library
// opens in the test's process. The test writes batches of calls into M; the
// PLC cycle calls the IEC entries through their real binding and leaves the
// results in M, read back through the runtime.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "host/hmi/driver_host.h"
#include "tests/plclink/driver/runtime_fixture.h"

namespace iecprobe {

// The probe's operations (one per entry).
enum Op : std::uint32_t {
  kConcat = 1,
  kDelete,
  kFind,
  kInsert,
  kLeft,
  kLen,
  kLimit,
  kMid,
  kReplace,
  kRight,
  kRealToString,
  kAnyToString,
  kStringToReal,
  kStringToAny,
  kTextOfCall, // the text now at the address an earlier call (argument) returned
};

// Blocks in the probe's order; a block's call and its initialiser.
enum class Block : std::uint32_t {
  kCtu,
  kCtd,
  kCtud,
  kRTrig,
  kFTrig,
  kRs,
  kSr,
  kSema,
  kTon,
  kTof,
  kTp,
  kRtc
};
inline std::uint32_t BlockOp(Block block) {
  return 32 + 2 * static_cast<std::uint32_t>(block);
}
inline std::uint32_t InitOp(Block block) {
  return BlockOp(block) + 1;
}

// An argument word, or a text that the batch puts into M (its offset is the
// word).
struct Arg {
  template <class T, class = std::enable_if_t<std::is_integral_v<T>>>
  Arg(T value) : word(static_cast<std::uint32_t>(value)) {}
  Arg(std::string value) : isText(true), text(std::move(value)) {}
  Arg(const char *value) : Arg(std::string(value)) {}
  bool isText = false;
  std::uint32_t word = 0;
  std::string text;
};

struct Call {
  std::uint32_t op;
  std::vector<Arg> args;
};

struct Result {
  std::uint32_t eax = 0;
  std::uint32_t address = 0; // of a text result, 0 for none
  std::string text;
  std::uint8_t byte255 = 0; // of a string function's result buffer
  double real = 0;          // an LREAL result
};

using Bytes = std::vector<std::uint8_t>;

// M regions of the probe: calls, the texts the batch writes, records the test
// keeps across batches, the result texts.
constexpr std::uint32_t kCalls = 0x40;
constexpr std::uint32_t kCallSize = 48;
constexpr std::size_t kMaxCalls = 160;
constexpr std::uint32_t kTexts = 0x2000;
constexpr std::uint32_t kRecords = 0x7000;
constexpr std::uint32_t kResults = 0x8000;

class Probe {
public:
  explicit Probe(hmi::HmiDriver &runtime) : runtime_(runtime) {}

  // Runs the calls in one PLC cycle, in order; empty when the probe failed
  // (reported as test failures).
  std::vector<Result> Run(const std::vector<Call> &calls);
  // One call alone.
  Result RunCall(const Call &call);

  // Bytes of M through the runtime (double words where they can).
  bool Write(std::uint32_t offset, const Bytes &bytes);
  Bytes Read(std::uint32_t offset, std::size_t size);

private:
  hmi::HmiDriver &runtime_;
  std::uint32_t request_ = 0;
};

// A call and the text it must give.
struct TextCase {
  Call call;
  std::string expected;
};

// The plug-in opened in this process and a program downloaded with plcclient
// over TCP (its task configuration too, when it has tasks) and started: the
// probe, unless a test asks for another; the clock manual unless a test asks
// for real time.
class ProbeFixture : public runtime_test::Folder {
protected:
  void SetUp() override;
  void TearDown() override;
  virtual bool ManualClock() const { return true; }
  virtual const char *Program() const { return "plc_iec_probe"; }

  // Runs the cases in batches the probe takes. Every text is whole, and a
  // string function's result buffer ends with its terminator at byte 255.
  void ExpectTexts(const std::vector<TextCase> &cases);

  // A plcclient verb; its exit status.
  int Client(const std::vector<std::string> &arguments);
  void Start(const std::string &program);

  hmi::HmiDriver runtime_;
  Probe probe_{runtime_};
  bool opened_ = false;
  unsigned port_ = 0;
};

} // namespace iecprobe
