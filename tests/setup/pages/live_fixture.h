#pragma once
// Pages on a running GUI thread, driven as on the panel: keys as the
// kernel's keyboard event records through the keyboard handler, the pointer
// as kit messages. A backdrop window under everything keeps the GUI thread
// running and records the user messages and dialog notifications it gets.
// The test thread reads the window tree only while the kit is idle.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/gui/gui_thread.h"
#include "setup/pages/keyboard.h"
#include "setup/pages/keypad.h"
#include "tests/setup/pages/pages_fixture.h"
#include "tests/setup/pages/pc_keys.h"

// The key of an on-screen keyboard that shows caption, or null.
inline KeypadButton *KeyOf(const PegThing *keyboard, const std::string &caption) {
  return static_cast<KeypadButton *>(host::gui::FindThing(
      [&](const PegThing *t) {
        const char *text = host::gui::TextOf(t);
        return dynamic_cast<const KeypadButton *>(t) && text && caption == text;
      },
      keyboard));
}

// The line of an edit-mode keyboard (its prompt has id 5).
constexpr WORD kKeyboardLineId = 5;
inline std::string KeyboardLine(const PegThing *keyboard) {
  const PegThing *line = host::gui::FindById(kKeyboardLineId, keyboard);
  return line && host::gui::TextOf(line) ? host::gui::TextOf(line) : "(no line)";
}

class Backdrop : public PegWindow {
public:
  Backdrop() : PegWindow(Screen()->Rect(), FF_NONE) { SetColor(PCI_NORMAL, BLACK); }
  int Message(const PegMessage &message) override {
    if (message.type == FIRST_USER_MESSAGE)
      keys.push_back(message.data);
    if (message.type == PM_DIALOG_NOTIFY)
      notified.push_back({message.data, message.source});
    return PegWindow::Message(message);
  }
  std::vector<SHORT> keys;
  std::vector<std::pair<SHORT, PegThing *>> notified;
};

class LiveTest : public PageTest {
protected:
  void SetUp() override {
    PageTest::SetUp();
    ASSERT_EQ(EtsRegisterCallback(ETS_CB_KEYBOARD, HmiKeyboardHandler, 0, 1), 1);
    backdrop_ = new Backdrop;
    gui_ = EtsGUIStart();
    ASSERT_NE(gui_, nullptr);
    PegThing::Presentation()->Add(backdrop_);
    Idle();
  }
  void TearDown() override {
    PegPresentationManager *pm = PegThing::Presentation();
    while (pm->First())
      pm->DestroyThing(pm->First());
    if (gui_) {
      EXPECT_EQ(WaitForSingleObject(gui_, 20000), WAIT_OBJECT_0);
      CloseHandle(gui_);
    }
    EtsRegisterCallback(ETS_CB_KEYBOARD, HmiKeyboardHandler, 0, 0);
    PageTest::TearDown();
  }

  static void Idle() { ASSERT_TRUE(host::gui::WaitIdle()); }

  // A key pressed and released; keys of the extended block with their flag.
  static void Press(WORD scan, DWORD state = 0, WORD vk = 0) {
    RaiseKeyRecord(true, vk, scan, state);
    RaiseKeyRecord(false, vk, scan, state);
    Idle();
  }
  static void PressExtended(WORD scan, WORD vk) { Press(scan, 0x0100, vk); }
  // Typed on the main block, Shift held for the shifted legends.
  static void Type(const std::string &text) {
    for (char ch : text) {
      int scan;
      bool shift;
      ASSERT_TRUE(PcKeyOf(ch, &scan, &shift)) << ch;
      if (shift)
        RaiseKeyRecord(true, 0x10, 42, 0x0010);
      Press(static_cast<WORD>(scan), shift ? 0x0010 : 0);
      if (shift)
        RaiseKeyRecord(false, 0x10, 42, 0);
    }
    Idle();
  }

  static PegPoint Middle(const PegThing *thing) {
    return PegPoint((thing->mReal.left + thing->mReal.right) / 2,
                    (thing->mReal.top + thing->mReal.bottom) / 2);
  }
  static void ClickAt(PegPoint where) {
    host::gui::PostPointer(PM_LBUTTONDOWN, where);
    host::gui::PostPointer(PM_LBUTTONUP, where);
    Idle();
  }
  static void Click(const PegThing *thing) {
    ASSERT_NE(thing, nullptr);
    ClickAt(Middle(thing));
  }

  // A window run modally on the GUI thread (as a handler runs a dialog),
  // started from a helper thread; Result waits for its end. Left running,
  // it is ended with Esc.
  class Modal {
  public:
    explicit Modal(PegWindow *window) : window_(window) {
      thread_ = std::thread([this] { result_ = window_->Execute(); });
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (PegThing::Presentation()->ModalWindow() != window &&
             std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
      host::gui::WaitIdle();
    }
    ~Modal() {
      if (thread_.joinable()) {
        host::gui::PostKey(PM_KEY, PK_ESC);
        thread_.join();
      }
    }
    int Result() {
      thread_.join();
      return result_;
    }

  private:
    PegWindow *window_;
    std::thread thread_;
    int result_ = -1;
  };

  // The modal window a handler opened, once it waits for input.
  static PegThing *WaitModal() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    PegThing *modal;
    while (!(modal = PegThing::Presentation()->ModalWindow()) &&
           std::chrono::steady_clock::now() < end)
      std::this_thread::yield();
    host::gui::WaitIdle();
    return modal;
  }

  Backdrop *backdrop_ = nullptr;
  HANDLE gui_ = nullptr;
};
