// The soft PLC's kernel behind the driver, through the runtime library
// (in-process HMI stand-in), in a test build of the plug-in whose link A is
// a probe that loads builder programs in the loop thread.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <string>

#include "host/hmi/driver_host.h"
#include "tests/plclink/driver/runtime_fixture.h"

extern "C" __attribute__((weak)) std::size_t __sanitizer_get_current_allocated_bytes();

namespace {

using runtime_test::Eventually;
using runtime_test::Spec;
using runtime_test::WriteSpec;

// SERVICE.INI on the test's drive starts the PLC without a boot project.
class KernelDriver : public runtime_test::Folder {
protected:
  void SetUp() override {
    Folder::SetUp();
    WriteServiceIni("[SoftPLC]\nBootProject=0\n");
    std::string error;
    ASSERT_TRUE(runtime_.Load(KERNEL_PLUGIN_DIR, error)) << error;
    config_ = runtime_test::NoCanConfig();
  }
  void TearDown() override {
    runtime_.Close();
    Folder::TearDown();
  }
  template <class Fn> Fn Probe(const char *name) {
    auto fn = reinterpret_cast<Fn>(dlsym(runtime_.plugin(), name));
    EXPECT_NE(fn, nullptr) << name;
    return fn;
  }
  int Load(const char *program) {
    return Probe<int (*)(const char *, int)>("probe_load_program")(program, 1);
  }
  double ReadValue(const char *spec) {
    const hmi::RequestResult result = runtime_.Read(Spec(spec));
    EXPECT_EQ(result.code, 0) << spec;
    return result.code == 0 && !result.values.empty() ? result.values[0] : -1;
  }

  hmi::HmiDriver runtime_;
  DriverConfig config_{};
};

TEST_F(KernelDriver, WithoutBootProjectThePlcStopsAndPublishesNothing) {
  ASSERT_EQ(runtime_.Open(config_, 0, 0), 0); // returns once the PLC reported ready
  EXPECT_TRUE(Eventually([&] { return Probe<int (*)()>("probe_plc_state")() == 1; }));
  auto cell = Probe<std::uint32_t (*)(unsigned)>("probe_segment_cell");
  for (unsigned c = 0; c < 5; ++c)
    EXPECT_EQ(cell(c), 0u) << c;
  EXPECT_NE(runtime_.Read(Spec("M:DWord:0")).code, 0);
}

TEST_F(KernelDriver, ProgramsRunBehindTheDriver) {
  ASSERT_EQ(runtime_.Open(config_, 0, 0), 0);
  // A counter in M, with entries in table and in direct form.
  for (const char *program : {"plc_counter", "plc_counter_direct"}) {
    SCOPED_TRACE(program);
    ASSERT_EQ(Load(program), 0);
    const double first = ReadValue("M:DWord:0");
    EXPECT_TRUE(Eventually([&] { return ReadValue("M:DWord:0") > first; }));
  }
  // Q computed from I.
  ASSERT_EQ(Load("plc_io"), 0);
  ASSERT_EQ(runtime_.Write(WriteSpec("I:Word:0=7,5")).code, 0);
  ASSERT_EQ(runtime_.Write(WriteSpec("I:Bit:4.1=1")).code, 0);
  EXPECT_TRUE(Eventually([&] { return ReadValue("Q:Word:0") == 26; }));
  EXPECT_TRUE(Eventually([&] { return ReadValue("Q:Byte:4") == 1; }));
}

TEST_F(KernelDriver, OpenCloseCyclesLeaveNoMemoryBehind) {
  if (!__sanitizer_get_current_allocated_bytes)
    GTEST_SKIP() << "no allocation count in this build";
  auto cycle = [&] {
    ASSERT_EQ(runtime_.Open(config_, 0, 0), 0);
    ASSERT_EQ(Load("plc_counter"), 0);
    ASSERT_EQ(runtime_.Close(), 0);
  };
  cycle();
  const std::size_t before = __sanitizer_get_current_allocated_bytes();
  for (int i = 0; i < 3; ++i)
    cycle();
  // One leaked data memory alone would be 1 MB.
  EXPECT_LT(__sanitizer_get_current_allocated_bytes(), before + (256u << 10));
}

} // namespace
