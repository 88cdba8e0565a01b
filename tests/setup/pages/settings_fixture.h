#pragma once
// The settings page on a running GUI thread, driven as an operator does:
// keys of a PC keyboard through the kernel's keyboard callback, clicks as
// kit pointer messages, texts typed on the on-screen keyboard.

#include <string>

#include "host/kernel/profile.h"
#include "host/net/tcp_stack.h"
#include "setup/filetransfer/zm_server.h"
#include "setup/launcher/boot.h"
#include "setup/launcher/ftp_service.h"
#include "setup/launcher/ppp_config.h"
#include "setup/pages/settings_page.h"
#include "setup/pages/sys_page_button.h"
#include "setup/pages/system_page.h"
#include "tests/setup/pages/live_fixture.h"

// Key values of the pages and the PC keys that give them.
enum : WORD {
  kF1 = 0x28A,
  kEnter = 0x0D,
  kLeft = 0x260,
  kRight = 0x261,
  kPgUp = 0x25C,
  kPgDn = 0x25D,
};

class SettingsTest : public LiveTest {
protected:
  void SetUp() override {
    LiveTest::SetUp();
    host::net::StackReset();
    _tagPPPConfig defaults{};
    PPPLoadConfig(defaults);
    EndFtpServer();
  }
  void TearDown() override {
    pointerType = 0;
    EndFtpServer();
    // Applying the serial line with PPP off starts the serial file-transfer
    // service; its thread may sleep on the manual clock, which real time
    // wakes for the stop.
    host::ClockSetManual(false);
    EndZModem();
    LiveTest::TearDown();
  }

  // The scan code of a key value, and whether it is on the extended block.
  static bool ScanOf(WORD key, WORD *scan, bool *extended) {
    *extended = false;
    if (key >= 0x28A && key <= 0x293) {
      *scan = static_cast<WORD>(59 + key - 0x28A);
      return true;
    }
    struct Row {
      WORD key, scan;
      bool extended;
    } static const rows[] = {
        {0x294, 87, false}, {0x295, 88, false}, {kEnter, 28, false}, {kLeft, 75, true},
        {kRight, 77, true}, {kPgUp, 73, true},  {kPgDn, 81, true},
    };
    for (const Row &row : rows)
      if (row.key == key) {
        *scan = row.scan;
        *extended = row.extended;
        return true;
      }
    if (key >= '1' && key <= '9') {
      *scan = static_cast<WORD>(2 + key - '1');
      return true;
    }
    return false;
  }
  // One record of the key, Shift held in the state when shift is set.
  static void KeyRecord(WORD key, bool down, bool shift) {
    WORD scan;
    bool extended;
    ASSERT_TRUE(ScanOf(key, &scan, &extended)) << key;
    RaiseKeyRecord(down, 0, scan, (extended ? 0x0100 : 0) | (shift ? 0x0010 : 0));
  }
  static void ShiftRecord(bool down) { RaiseKeyRecord(down, 0x10, 42, down ? 0x0010 : 0); }
  // A key pressed and released, with Shift held around it when asked.
  static void PressKey(WORD key, bool shift = false) {
    if (shift)
      ShiftRecord(true);
    KeyRecord(key, true, shift);
    KeyRecord(key, false, shift);
    if (shift)
      ShiftRecord(false);
    Idle();
  }

  // The main page, and from it the settings page by F4.
  SettingsPage *Open() {
    auto *main = new SystemPage();
    PegThing::Presentation()->Add(main);
    Idle();
    PressKey(0x28D);
    return Settings();
  }
  static SettingsPage *Settings() {
    return static_cast<SettingsPage *>(host::gui::FindByClass("SettingsPage"));
  }
  static int CurrentTab() { return Settings()->NoteBook()->GetCurrentTab(); }
  static PegThing *Page(int tab) { return SettingsPage::settings[tab].page->GetThing(); }

  // The on-screen keyboard a field opened: its text cleared, text typed,
  // confirmed with Enter.
  static void TypeInto(WORD fieldKey, const std::string &text, bool shift = false) {
    if (shift)
      ShiftRecord(true);
    KeyRecord(fieldKey, true, shift);
    KeyRecord(fieldKey, false, shift);
    if (shift)
      ShiftRecord(false);
    PegThing *keyboard = WaitModal();
    ASSERT_NE(dynamic_cast<KeyboardWin *>(keyboard), nullptr);
    Click(KeyOf(keyboard, "Clear"));
    Type(text);
    Press(28);
    Idle();
    ASSERT_EQ(PegThing::Presentation()->ModalWindow(), nullptr);
  }

  // Apply, answering an error box with Enter; the error box's absence is
  // false.
  static bool ApplyShowsError() {
    KeyRecord(kEnter, true, false);
    KeyRecord(kEnter, false, false);
    Idle();
    PegThing *modal = PegThing::Presentation()->ModalWindow();
    if (!modal)
      return false;
    Press(28);
    Idle();
    return true;
  }

  static std::string Setting(const char *section, const char *key, const char *file) {
    char value[256];
    GetPrivateProfileStringA(section, key, "(none)", value, sizeof value, file);
    return value;
  }
  static bool Marked(const BtnInfo &row) {
    auto *mark = dynamic_cast<PegMarkButton *>(row.object);
    return mark && mark->IsSelected();
  }
  static bool Enabled(const BtnInfo &row) {
    return row.object && (row.object->Style() & AF_ENABLED) != 0;
  }
  static bool Shown(const BtnInfo &row) { return row.object && row.object->IsVisible(); }
  // The text a row's control shows: its own for a mark button, the label
  // beside the field for an edit field.
  static std::string Label(const BtnInfo &row) {
    const PegThing *thing = row.object;
    if (dynamic_cast<const PegMarkButton *>(thing) || !thing)
      return thing ? host::gui::TextOf(thing) : "(none)";
    if (auto *button = dynamic_cast<const SysPageButton *>(thing))
      return PointerEnabled() ? button->Label()
                              : std::string(button->Label()) + " " + button->Hint();
    for (const PegThing *t = thing->Parent()->First(); t; t = t->Next())
      if (t != thing && host::gui::TextOf(t))
        return host::gui::TextOf(t);
    return "(no label)";
  }
  static std::string FieldOf(const BtnInfo &row) {
    const char *text = row.object ? host::gui::TextOf(row.object) : nullptr;
    return text ? text : "(none)";
  }
};
