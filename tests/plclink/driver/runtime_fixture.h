#pragma once
// What the tests that drive the protocol driver through the runtime library
// share: a bounded wait for other threads, variable specs, and a panel drive
// of the test's own.

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "host/hmi/driver_host.h"
#include "host/hmi/var_spec.h"
#include "host/kernel/machine.h"

namespace runtime_test {

// Waits (bounded, generously) for a condition another thread brings about.
template <class Pred> bool Eventually(Pred pred) {
  for (int i = 0; i < 2000 && !pred(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return pred();
}

// The runtime's default record without a CAN board (kind 2): these tests do
// not use CAN, and the default memory-window line waits for its board to
// settle at every load.
inline DriverConfig NoCanConfig() {
  DriverConfig config = hmi::DefaultDriverConfig();
  config.SetU8(DriverConfig::kCanBoardKind, 2);
  return config;
}

inline hmi::VarSpec Spec(const char *text) {
  hmi::VarSpec spec;
  std::string error;
  EXPECT_TRUE(hmi::ParseVarSpec(text, spec, error)) << error;
  return spec;
}

inline hmi::VarSpec WriteSpec(const char *text) {
  hmi::VarSpec spec;
  std::string error;
  EXPECT_TRUE(hmi::ParseWriteSpec(text, spec, error)) << error;
  return spec;
}

// Each test runs in a folder of its own, which is drive C: of the panel and
// its current folder, where the driver looks for SERVICE.INI.
class Folder : public ::testing::Test {
protected:
  void SetUp() override {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    previous_ = cwd;
    folder_ = testing::TempDir() + "driver_test_" +
              testing::UnitTest::GetInstance()->current_test_info()->name();
    std::system(("rm -rf '" + folder_ + "' && mkdir -p '" + folder_ + "'").c_str());
    ASSERT_EQ(chdir(folder_.c_str()), 0);
    const std::string machine = folder_ + "/machine.ini";
    std::ofstream(machine) << "[Drives]\nC=.\n";
    ASSERT_TRUE(host::MachineLoad(machine));
  }
  void TearDown() override { ASSERT_EQ(chdir(previous_.c_str()), 0); }
  void WriteServiceIni(const std::string &text) { std::ofstream(folder_ + "/SERVICE.INI") << text; }

  std::string previous_;
  std::string folder_;
};

} // namespace runtime_test
