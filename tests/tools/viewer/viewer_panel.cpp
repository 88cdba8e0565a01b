// A panel for the viewer's test: shows a yellow window on a blue screen,
// prints every keyboard event record the kernel raises ("key <down> <vk>
// <scan> <state>", decimal, state in hex) and, acting as a small polling
// mouse driver on the keyboard controller's ports, every mouse packet
// ("mouse <b0> <b1> <b2>", hex). Prints "panel: ready" once it is shown.

#include <cstdio>

#include "host/gui/gui_thread.h"
#include "host/gui/inspector.h"
#include "host/gui/peg.h"
#include "host/hw/port_bus.h"
#include "host/kernel/kernel.h"

namespace {

int OnKey(_ETS_INPUT_RECORD *record, unsigned long) {
  std::printf("key %d %u %u %lx\n", record->KeyEvent.bKeyDown ? 1 : 0,
              record->KeyEvent.wVirtualKeyCode, record->KeyEvent.wVirtualScanCode,
              static_cast<unsigned long>(record->KeyEvent.dwControlKeyState));
  std::fflush(stdout);
  return ETS_CB_PASS_ON;
}

int ReadMouseByte() {
  for (int i = 0; i < 1000; ++i) {
    if ((inp(0x64) & 0x21) == 0x21)
      return inp(0x60);
    Sleep(1);
  }
  return -1;
}

} // namespace

int main() {
  EtsRegisterCallback(ETS_CB_KEYBOARD, OnKey, 0, 1);
  auto *screen = new PegWindow(PegRect(0, 0, 639, 479), FF_NONE);
  screen->SetColor(PCI_NORMAL, BLUE);
  auto *window = new PegWindow(PegRect(200, 150, 439, 329), FF_RAISED);
  window->SetColor(PCI_NORMAL, YELLOW);
  window->Add(new PegPrompt(PegRect(210, 160, 429, 180), "Test window"));
  screen->Add(window);
  HANDLE gui = EtsGUIStart();
  PegThing::Presentation()->Add(screen);
  host::gui::WaitIdle();
  // Mouse reports on, no interrupts: this driver polls.
  outp(0x64, 0x60);
  outp(0x60, 0x44);
  outp(0x64, 0xA8);
  outp(0x64, 0xD4);
  outp(0x60, 0xF4);
  ReadMouseByte(); // the acknowledgement
  std::printf("panel: ready\n");
  std::fflush(stdout);
  for (;;) {
    int b0 = ReadMouseByte();
    if (b0 < 0 || !(b0 & 0x08))
      continue;
    int b1 = ReadMouseByte(), b2 = ReadMouseByte();
    std::printf("mouse %02x %02x %02x\n", b0, b1 & 0xFF, b2 & 0xFF);
    std::fflush(stdout);
  }
  CloseHandle(gui);
  return 0;
}
