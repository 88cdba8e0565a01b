/*
 * Checks how a machine description in INI form is parsed and queried. Three cases each parse kText
 * afresh and look up values, numbers, paths or a whole section; the last checks that loading a
 * nonexistent file reports failure.
 */
#include <gtest/gtest.h>

#include "host/kernel/machine.h"

namespace {

const char *kText = "; simulated panel\r\n"
                    "[Drives]\r\n"
                    "C = flash\r\n"
                    "D=/abs/disk ; comment\r\n"
                    "[serial]\n"
                    "COM1=pty\n"
                    "COM2=/dev/ttyS9\n"
                    "[Clock]\n"
                    "Mode=manual\n"
                    "Rate=0x10\n"
                    "Bad=12x\n"
                    "garbage line\n";

TEST(MachineDescription, LooksUpValuesWithoutCase) {
  auto d = host::MachineDescription::Parse(kText, "/run/panel");
  EXPECT_EQ(d.Value("drives", "c"), "flash");
  EXPECT_EQ(d.Value("SERIAL", "com2"), "/dev/ttyS9");
  EXPECT_EQ(d.Value("Serial", "COM3", "none"), "none");
  EXPECT_EQ(d.Value("Nowhere", "C", "x"), "x");
}

TEST(MachineDescription, NumbersAndPaths) {
  auto d = host::MachineDescription::Parse(kText, "/run/panel");
  // Rate=0x10 is read as hexadecimal and gives 16, while the trailing letter in 12x makes the
  // whole value invalid, so the fallback -1 comes back instead of 12.
  EXPECT_EQ(d.Number("Clock", "Rate", -1), 16);
  EXPECT_EQ(d.Number("Clock", "Bad", -1), -1);
  EXPECT_EQ(d.Number("Clock", "Missing", 7), 7);
  // A relative value is joined to the folder given to Parse; an absolute one stays as it is.
  EXPECT_EQ(d.Path("Drives", "C"), "/run/panel/flash");
  EXPECT_EQ(d.Path("Drives", "D"), "/abs/disk");
  EXPECT_EQ(d.Path("Drives", "E"), "");
}

TEST(MachineDescription, SectionKeepsFileOrder) {
  auto d = host::MachineDescription::Parse(kText, ".");
  auto serial = d.Section("Serial");
  ASSERT_EQ(serial.size(), 2u);
  EXPECT_EQ(serial[0].first, "COM1");
  EXPECT_EQ(serial[1].second, "/dev/ttyS9");
}

TEST(MachineDescription, MissingFileKeepsTheCurrentOne) {
  EXPECT_FALSE(host::MachineLoad("/nonexistent/machine.ini"));
}

} // namespace
