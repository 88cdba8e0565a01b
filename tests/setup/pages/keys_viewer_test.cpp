// Keys typed into the viewer under Xvfb reach the pages: the viewer's key
// records go through the panel's input socket and the kernel's keyboard
// chain to the keyboard handler (keys_panel.cpp). Clicks press a button
// through the pointing-device driver: with a PS/2 mouse through the keyboard
// controller's mouse, with a touch screen through its controller.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "machine_file.h"
#include "tests/tools/viewer/x_display.h"

namespace {

using namespace viewer_test;

// Owns the X display, the machine description and the two programs for the tests below. A test
// calls Start, which brings up the panel and then the viewer, sends input with xdotool, and judges
// the result by what the panel prints. Leaving SetUp by a skip or a failed assertion keeps the
// test body from running.
class KeysThroughTheViewer : public ::testing::Test {
protected:
  void SetUp() override {
    if (!HaveXTools())
      GTEST_SKIP() << "needs Xvfb and xdotool (./panel installs them)";
    ASSERT_TRUE(Exists(VIEWER_PROGRAM)) << VIEWER_PROGRAM << ": build tools/native first";
    ASSERT_TRUE(x_.Ready()) << x_.Errors();
    // The machine description maps drive C to this folder, so it has to exist before the panel
    // starts.
    std::filesystem::create_directory(machine_.Folder() + "/flash");
  }

  // The panel in that mode with a viewer showing it.
  void Start(const char *mode) { Start(mode, machine_); }
  void Start(const char *mode, const MachineFile &machine) {
    // The panel gets the machine file through its environment and the viewer as an argument; the
    // same file gives both the same screen file and input socket.
    panel_ = viewer_test::Start(KEYS_PANEL, {mode}, {"PANEL_MACHINE=" + machine.Path()});
    ASSERT_TRUE(panel_.WaitForOutput("panel: ready", 60000)) << panel_.Errors();
    viewer_ = viewer_test::Start(VIEWER_PROGRAM, {machine.Path()}, {x_.Environment()});
    ASSERT_TRUE(viewer_.WaitForOutput("viewer: showing", 30000)) << viewer_.Errors();
  }
  // An xdotool command (key, type) for the viewer's window.
  void Keys(std::vector<std::string> keys) {
    // The search puts the window on xdotool's stack, and the commands chained after it act on that
    // window. Focus has to arrive before the keys, hence the second --sync.
    std::vector<std::string> arguments = {"search",       "--sync",      "--name",
                                          "Panel viewer", "windowfocus", "--sync"};
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    host::ChildProgram tool = x_.Xdotool(arguments);
    EXPECT_EQ(tool.ExitCode(), 0) << tool.Errors();
  }
  // Binary mode keeps CR LF as written, so line ends can be compared. A file that is absent reads
  // as an empty string.
  std::string Flash(const std::string &name) const {
    std::ifstream file(machine_.Folder() + "/flash/" + name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }
  void Put(const std::string &name, const std::string &text) const {
    std::ofstream(machine_.Folder() + "/flash/" + name, std::ios::binary) << text;
  }

  // Members go in reverse order, so the viewer and panel objects are destroyed before the machine
  // file and the display.
  XDisplay x_;
  MachineFile machine_{"[Drives]\nC=flash\n[Display]\nSharedFile=screen.fb\n"
                       "InputSocket=input.sock\n"};
  host::ChildProgram panel_, viewer_;
};

TEST_F(KeysThroughTheViewer, F1OpensTheMainPageAndF3StartsInDebugMode) {
  Put("HMI.EXE", "x");
  Start("pages");
  ASSERT_TRUE(panel_.WaitForOutput("page LoadingPage", 20000)) << panel_.Output();
  Keys({"key", "F1"});
  ASSERT_TRUE(panel_.WaitForOutput("page SystemPage", 20000)) << panel_.Output();
  Keys({"key", "F3"});
  ASSERT_TRUE(panel_.WaitForOutput("page none", 20000)) << panel_.Output();
  // The time-out's hand-over writes local=0, so local=1 shows that F3 caused this one.
  EXPECT_EQ(Flash("HMI.INI"), "[OPTION]\r\nlocal=1\r\n");
  EXPECT_TRUE(panel_.Wait(20000)) << "the GUI thread ends with its last page";
}

TEST_F(KeysThroughTheViewer, TypedKeysReachTheOnScreenKeyboardsTarget) {
  Start("keypad");
  Keys({"type", "Hi 7"});
  Keys({"key", "Return", "BackSpace", "Prior", "Next", "Delete"});
  // The characters arrive as their codes, H as 72 and the space as 32. BackSpace and Delete both
  // give 8.
  const std::string expected = "key 72\nkey 105\nkey 32\nkey 55\nkey 13\nkey 8\nkey 604\nkey 605\n"
                               "key 8\n";
  EXPECT_TRUE(panel_.WaitForOutput(expected, 20000)) << panel_.Output();
}

// The button covers 220..419 x 190..289; the pointer starts elsewhere.
class ClicksThroughTheViewer : public KeysThroughTheViewer,
                               public ::testing::WithParamInterface<const char *> {};

TEST_P(ClicksThroughTheViewer, PressTheButton) {
  const std::string touch = GetParam();
  // With a touch model the mouse is turned off, leaving the touch screen as the pointing device;
  // its port 4 pairs with COM4 in RTOS.INI below.
  MachineFile machine(
      "[Drives]\nC=flash\n[Display]\nSharedFile=screen.fb\n"
      "InputSocket=input.sock\n" +
      (touch.empty() ? std::string() : "[PS2]\nMouse=no\n[Touch]\nModel=" + touch + "\nPort=4\n"));
  std::filesystem::create_directory(machine.Folder() + "/flash");
  // Written before Start, because in pointer mode the panel sets up its driver first. The same
  // file serves both parameters, as MousePort names both ports.
  std::ofstream(machine.Folder() + "/flash/RTOS.INI")
      << "[Mouse]\r\nMousePort=PS2+COM4\r\n[PEG]\r\nXRes=640\r\nYRes=480\r\n";
  Start("pointer", machine);
  // The panel prints this line before "panel: ready", so it is already there when Start returns
  // and needs no wait.
  EXPECT_NE(panel_.Output().find(touch.empty() ? "pointer 3" : "pointer 4"), std::string::npos)
      << panel_.Output();
  // Two moves make the pointer travel: 100,100 lies outside the button, 300,240 inside it. The
  // pauses let the movement arrive before the click.
  host::ChildProgram tool =
      x_.Xdotool({"search", "--sync", "--name", "Panel viewer", "mousemove", "--window", "%1",
                  "100",    "100",    "sleep",  "0.5",          "mousemove", "--window", "%1",
                  "300",    "240",    "sleep",  "0.5",          "click",     "1"});
  EXPECT_EQ(tool.ExitCode(), 0) << tool.Errors();
  EXPECT_TRUE(panel_.WaitForOutput("clicked", 30000)) << panel_.Output();
}

INSTANTIATE_TEST_SUITE_P(Each, ClicksThroughTheViewer, ::testing::Values("", "3m"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                           return std::string(*info.param ? "TouchScreen3M" : "Ps2Mouse");
                         });

} // namespace
