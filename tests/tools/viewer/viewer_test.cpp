// The viewer under Xvfb against a panel showing a test window: its
// screenshot shows the window, a key typed into it reaches the panel's
// keyboard callback, and a click reaches the panel's PS/2 mouse.

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <string>

#include "host/gui/peg.h"
#include "machine_file.h"
#include "tests/tools/viewer/x_display.h"

namespace {

using namespace viewer_test;

TEST(Viewer, ShowsThePanelAndSendsItsKeysAndPointer) {
  if (!HaveXTools())
    GTEST_SKIP() << "needs Xvfb and xdotool (./panel installs them)";
  ASSERT_TRUE(Exists(VIEWER_PROGRAM)) << VIEWER_PROGRAM << ": build tools/native first";
  MachineFile machine("[Display]\nSharedFile = screen.fb\nInputSocket = input.sock\n");
  std::string shot = machine.Folder() + "/shot.bmp";

  XDisplay x;
  ASSERT_TRUE(x.Ready()) << x.Errors();

  host::ChildProgram panel = Start(VIEWER_PANEL, {}, {"PANEL_MACHINE=" + machine.Path()});
  ASSERT_TRUE(panel.WaitForOutput("panel: ready", 60000)) << panel.Errors();
  host::ChildProgram viewer =
      Start(VIEWER_PROGRAM, {machine.Path(), "--screenshot", shot}, {x.Environment()});
  ASSERT_TRUE(viewer.WaitForOutput("viewer: showing", 30000)) << viewer.Errors();

  // The screenshot: blue screen, the yellow window in its place.
  kill(viewer.Id(), SIGUSR1);
  ASSERT_TRUE(viewer.WaitForOutput("viewer: screenshot", 30000)) << viewer.Errors();
  FILE *file = std::fopen(shot.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  PegBmpConvert bmp;
  ASSERT_EQ(bmp.ReadImage(file), 1);
  std::fclose(file);
  PegBitmap *image = bmp.GetBitmapPointer(0);
  ASSERT_EQ(image->width, 640);
  ASSERT_EQ(image->height, 480);
  auto at = [&](int px, int py) {
    host::gui::Rgb c = host::gui::PaletteEntry(image->data[py * image->width + px]);
    return (c.r << 16) | (c.g << 8) | c.b;
  };
  auto rgb = [](COLORVAL index) {
    host::gui::Rgb c = host::gui::PaletteEntry(index);
    return (c.r << 16) | (c.g << 8) | c.b;
  };
  EXPECT_EQ(at(20, 20), rgb(BLUE));
  EXPECT_EQ(at(300, 300), rgb(YELLOW));
  EXPECT_EQ(at(450, 300), rgb(BLUE));

  // A key typed into the viewer window, then a click in it.
  host::ChildProgram xdotool =
      x.Xdotool({"search", "--sync", "--name", "Panel viewer", "windowfocus", "--sync", "key", "a",
                 "F1", "mousemove", "--window", "%1", "330", "250", "click", "1"});
  EXPECT_EQ(xdotool.ExitCode(), 0) << xdotool.Errors();
  EXPECT_TRUE(panel.WaitForOutput("key 1 65 30 ", 20000)) << panel.Output(); // 'A', scan 0x1E
  EXPECT_TRUE(panel.WaitForOutput("key 0 65 30 ", 20000)) << panel.Output();
  EXPECT_TRUE(panel.WaitForOutput("key 1 112 59 ", 20000)) << panel.Output(); // F1
  // The press and the release without motion: left button, then none.
  EXPECT_TRUE(panel.WaitForOutput("mouse 09 00 00", 20000)) << panel.Output();
  EXPECT_TRUE(panel.WaitForOutput("mouse 08 00 00", 20000)) << panel.Output();
}

} // namespace
