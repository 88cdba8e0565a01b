// A panel for the viewer test of the keyboard: keys come from the viewer's
// input socket through the keyboard handler, on manual time, so that no
// time-out acts before a key does. Prints "panel: ready" once it is shown.
//
//   keys_panel pages    the start screen; prints "page <class>" whenever the
//                       topmost window changes ("page none" when there is
//                       none), and ends with the GUI thread
//   keys_panel keypad   a window with the on-screen keyboard in target mode,
//                       its first key holding the focus as if touched;
//                       prints "key <value>" for each key the window gets
//   keys_panel pointer  on real time: the pointing-device driver set up by
//                       its hook from RTOS.INI (a PS/2 mouse or the touch
//                       panel of the machine description), then a window
//                       with a button; prints "pointer <device type>" once
//                       the driver is there and "clicked" for each click

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "host/gui/gui_thread.h"
#include "host/gui/inspector.h"
#include "host/gui/peg.h"
#include "host/kernel/clock.h"
#include "host/kernel/file_system.h"
#include "host/kernel/kernel.h"
#include "setup/drivers/mouse_driver.h"
#include "setup/launcher/boot.h"
#include "setup/pages/images.h"
#include "setup/pages/keyboard.h"
#include "setup/pages/keypad.h"
#include "setup/pages/loading_page.h"
#include "setup/pages/sys_page_font.h"

namespace {

class KeyPrinter : public PegWindow {
public:
  KeyPrinter() : PegWindow(Screen()->Rect(), FF_NONE) { SetColor(PCI_NORMAL, BLACK); }
  int Message(const PegMessage &message) override {
    if (message.type == FIRST_USER_MESSAGE) {
      std::printf("key %d\n", message.data);
      std::fflush(stdout);
    }
    return PegWindow::Message(message);
  }
};

void Pages() {
  pLogoBitmap = &gbLogoBitmap;
  PegThing::Presentation()->Add(new LoadingPage());
  host::gui::WaitIdle();
  std::printf("panel: ready\n");
  std::fflush(stdout);
  std::string shown;
  for (;;) {
    std::string top = "none";
    PegThing::MessageQueue()->Invoke([&] {
      if (PegThing *first = PegThing::Presentation()->First())
        top = host::gui::ClassName(first);
    });
    if (top != shown) {
      shown = top;
      std::printf("page %s\n", shown.c_str());
      std::fflush(stdout);
    }
    if (shown == "none")
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void Keypad() {
  auto *window = new KeyPrinter;
  auto *keyboard = new KeyboardWin(window, nullptr, 0, nullptr, false);
  window->Add(keyboard, false);
  PegThing::Presentation()->Add(window);
  PegThing::MessageQueue()->Invoke([&] {
    for (PegThing *t = keyboard->Last(); t; t = t->Previous())
      if (dynamic_cast<KeypadButton *>(t)) {
        PegThing::Presentation()->MoveFocusTree(t);
        break;
      }
  });
  host::gui::WaitIdle();
  std::printf("panel: ready\n");
  std::fflush(stdout);
  for (;;)
    std::this_thread::sleep_for(std::chrono::seconds(1));
}

constexpr WORD kButton = 7;

class ClickPrinter : public PegWindow {
public:
  ClickPrinter() : PegWindow(Screen()->Rect(), FF_NONE) {
    SetColor(PCI_NORMAL, BLUE);
    Add(new PegTextButton(PegRect(220, 190, 419, 289), "Press", kButton));
  }
  int Message(const PegMessage &message) override {
    if (message.type == SignalMessage(kButton, PSF_CLICKED)) {
      std::printf("clicked\n");
      std::fflush(stdout);
      return 0;
    }
    return PegWindow::Message(message);
  }
};

// Where the kit's pointer is at each button event (behind the kit's own
// callback), to show where a click that missed went.
int PrintButtons(void *record, unsigned long) {
  PcMouseEventRecord r;
  std::memcpy(&r, record, sizeof r);
  const PegPoint at = PegThing::Screen()->GetPointer();
  std::printf("buttons %u at %d,%d\n", static_cast<unsigned>(r.buttons), at.x, at.y);
  std::fflush(stdout);
  return ETS_CB_PASS_ON;
}

void Pointer() {
  EtsRegisterCallback(ETS_CB_POINTER_BUTTONS, PrintButtons, 0, 1);
  PegThing::Presentation()->Add(new ClickPrinter);
  host::gui::WaitIdle();
  std::printf("panel: ready\n");
  std::fflush(stdout);
  for (;;)
    std::this_thread::sleep_for(std::chrono::seconds(1));
}

} // namespace

int main(int argc, char **argv) {
  const std::string mode = argc > 1 ? argv[1] : "pages";
  if (mode == "pointer") {
    // The hook runs first, as the kernel calls it at start-up.
    EtsMouseDriverDescriptor descriptor{};
    if (EtsCustomGetMouseDriver(&descriptor, host::RaisePointerEvent) != 1)
      return 2;
    std::printf("pointer %d\n", PcMouseGetDeviceType());
    std::fflush(stdout);
  } else {
    host::ClockSetManual(true);
  }
  InitializeCriticalSection(&csSysPage);
  eventStart = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  EtsSelectFileSystem(0);
  EtsRegisterCallback(ETS_CB_KEYBOARD, HmiKeyboardHandler, 0, 1);
  HANDLE gui = EtsGUIStart();
  InitSysPageFont();
  if (mode == "keypad")
    Keypad();
  else if (mode == "pointer")
    Pointer();
  else
    Pages();
  WaitForSingleObject(gui, INFINITE);
  CloseHandle(gui);
  return 0;
}
