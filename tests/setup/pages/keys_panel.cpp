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

} // namespace

int main(int argc, char **argv) {
  const bool keypad = argc > 1 && std::strcmp(argv[1], "keypad") == 0;
  host::ClockSetManual(true);
  InitializeCriticalSection(&csSysPage);
  eventStart = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  EtsSelectFileSystem(0);
  EtsRegisterCallback(ETS_CB_KEYBOARD, HmiKeyboardHandler, 0, 1);
  HANDLE gui = EtsGUIStart();
  InitSysPageFont();
  if (keypad)
    Keypad();
  else
    Pages();
  WaitForSingleObject(gui, INFINITE);
  CloseHandle(gui);
  return 0;
}
