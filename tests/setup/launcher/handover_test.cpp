// End to end: setup boots on a flash disk holding LOADER.EXE and HMI.EXE,
// waits out the start screen, hands over through the real start program,
// which starts the stand-in HMI runtime.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/kernel/program_starter.h"

namespace {

TEST(HandOver, SetupStartsTheHmiRuntimeThroughTheStartProgram) {
  namespace fs = std::filesystem;
  char pattern[] = "/tmp/panel-handover-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path base = pattern, flash = base / "flash";
  fs::create_directory(flash);
  fs::copy_file(PANEL_LOADER_EXE, flash / "LOADER.EXE");
  fs::copy_file(PANEL_HMI_EXE, flash / "HMI.EXE");
  std::ofstream(base / "machine.ini") << "[Drives]\nC=flash\n";

  host::ProgramStart start;
  start.program = PANEL_SETUP;
  start.folder = flash.string();
  start.environment = {"PANEL_MACHINE=" + (base / "machine.ini").string()};
  start.captureOutput = true;
  host::ChildProgram setup = host::ChildProgram::Start(start);
  ASSERT_TRUE(setup.Started());
  ASSERT_TRUE(setup.Wait(90000)) << setup.Output() << setup.Errors();

  EXPECT_NE(setup.Output().find("LOADER.EXE: starting .\\HMI.EXE\n"), std::string::npos)
      << setup.Output();
  // The HMI runtime ran: with no protocol driver on the disk it says so.
  EXPECT_NE(setup.Errors().find("HMI.EXE: "), std::string::npos) << setup.Errors();
  std::ifstream ini(flash / "HMI.INI", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(ini)), {});
  EXPECT_EQ(text, "[OPTION]\r\nlocal=0\r\n");
  fs::remove_all(base);
}

} // namespace
