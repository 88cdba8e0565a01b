// The settings notebook: opening it, its key routing, every tab's controls
// with and without a pointing device, the maintenance password with Shell
// and Log, and the stand-ins they open.
#include <fstream>

#include "host/hw/pci.h"
#include "host/kernel/machine.h"
#include "setup/launcher/eth_config.h"
#include "setup/pages/page_internet.h"
#include "setup/pages/page_misc.h"
#include "setup/pages/page_sms.h"
#include "setup/pages/page_soft_plc.h"
#include "setup/pages/page_tcp.h"
#include "tests/setup/pages/settings_fixture.h"

namespace {

// Walks only the direct children of the presentation, so it counts top-level windows; one nested
// inside another window is not seen.
int Count(const char *className) {
  int count = 0;
  for (PegThing *t = PegThing::Presentation()->First(); t; t = t->Next())
    count += host::gui::ClassName(t) == className;
  return count;
}

// SetUp makes no adapter, so a test that needs the Ethernet rows calls WithAdapter() itself,
// before Open() builds the pages.
class Notebook : public SettingsTest {
protected:
  // An Ethernet adapter, so that "TCP/PPP" has its Ethernet group.
  void WithAdapter() {
    // The stream is a temporary, destroyed at the end of this statement; that flushes and closes
    // the file before MachineLoad reads it.
    std::ofstream(Host("machine.ini"))
        << "[Drives]\nC=flash\nD=disk2\n[PCI]\n00:06.0 = 10ec:8139 class=020000 irq=9\n";
    ASSERT_TRUE(host::MachineLoad(Host("machine.ini").string()));
    // The PCI devices come from the description just loaded, so this follows MachineLoad and
    // precedes ETHSetupAdapters, which has to find exactly one adapter.
    host::PciReload();
    host::net::StackReset();
    ASSERT_EQ(ETHSetupAdapters(), 1);
  }
};

TEST_F(Notebook, OpensFromTheMainPageByKeyAndClickWithBackAndApplyOnly) {
  SettingsPage *page = Open();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(host::gui::FindByClass("SystemPage"), nullptr);
  for (WORD id : {1, 2})
    EXPECT_NE(host::gui::FindById(id, page), nullptr) << id;
  // 12 and 13 are the ids Password::Unlocked() looks up for Shell and Log. On a new page they must
  // not exist at all, which is stricter than being hidden.
  for (WORD id : {12, 13})
    EXPECT_EQ(host::gui::FindById(id, page), nullptr) << id;
  const char *tabs[] = {"TCP/PPP (1)", "SMS (2)", "Internet (3)", "Soft PLC (4)", "Misc (5)"};
  for (int tab = 0; tab < 5; ++tab)
    EXPECT_STREQ(page->NoteBook()->GetTabString(tab), tabs[tab]);
  EXPECT_EQ(CurrentTab(), 0);

  PressKey(kF1);
  ASSERT_NE(host::gui::FindByClass("SystemPage"), nullptr);
  EXPECT_EQ(Settings(), nullptr);
  // The second way in, by click. The earlier page is gone after F1, so from here on the page is
  // looked up afresh through Settings() and the old pointer is not used.
  Click(SystemPage::btnList[2].object);
  EXPECT_NE(Settings(), nullptr);
  EXPECT_EQ(host::gui::FindByClass("SystemPage"), nullptr);
}

TEST_F(Notebook, KeysPickTabsAndReachThePageOnTheCurrentTab) {
  Open();
  // Each step starts on the tab the one before it left. Digits count from 1 and tabs from 0, so
  // '3' gives tab 2; Right then goes to 3 and 4 and stays at 4, as Left stays at 0: the arrows do
  // not wrap round.
  struct Step {
    WORD key;
    int tab;
  } const steps[] = {
      {kLeft, 0}, {'3', 2}, {kRight, 3}, {kRight, 4}, {kRight, 4},
      {kLeft, 3}, {'5', 4}, {'1', 0},    {kLeft, 0},  {'2', 1},
  };
  for (const Step &step : steps) {
    PressKey(step.key);
    EXPECT_EQ(CurrentTab(), step.tab) << step.key;
  }

  // A key nobody knows here: F12 on "Soft PLC".
  PressKey('4');
  // Comparing the whole window tree before and after catches any visible effect of the key, not
  // just a changed tab. SERVICE.INI is not written by this test, so its presence would mean that
  // the key had saved something.
  const std::string before = host::gui::DumpTree();
  PressKey(0x295);
  EXPECT_EQ(host::gui::DumpTree(), before);
  EXPECT_EQ(PegThing::Presentation()->ModalWindow(), nullptr);
  EXPECT_FALSE(Exists("flash/SERVICE.INI"));

  // A key of the page on the current tab: F5 checks "Load Boot Project"
  // off, Shift+F7 selects 38400 (Shift let go before the release).
  EXPECT_TRUE(Marked(PageSoftPLC::btnList[3]));
  PressKey(0x28E);
  EXPECT_FALSE(Marked(PageSoftPLC::btnList[3]));
  // Moves the selection off 38400 first, so that the mark on row 9 further down can only come from
  // the Shift+F7 that follows.
  PressKey(0x28F, true); // 19200
  ASSERT_TRUE(Marked(PageSoftPLC::btnList[8]));
  // PressKey() lets go of Shift after the key, so the records are raised by hand here. The release
  // of F7 carries no Shift state; a page judging it by that state would take it for plain F7 and
  // mark COM2, row 5.
  ShiftRecord(true);
  KeyRecord(0x290, true, true);
  ShiftRecord(false);
  KeyRecord(0x290, false, false);
  Idle();
  EXPECT_TRUE(Marked(PageSoftPLC::btnList[9])) << "the release used the Shift of the press";
  EXPECT_FALSE(Marked(PageSoftPLC::btnList[5])) << "COM2 (F7 without Shift) untouched";
}

TEST_F(Notebook, HeldBackPressesOnce) {
  Open();
  // Four presses without a release, as the auto-repeat of a held key gives them.
  for (int i = 0; i < 4; ++i)
    KeyRecord(kF1, true, false);
  Idle();
  EXPECT_NE(Settings(), nullptr) << "Back clicks on the release";
  KeyRecord(kF1, false, false);
  Idle();
  EXPECT_EQ(Settings(), nullptr);
  // One release must bring back one main page; a Back counted per repeat could leave several.
  EXPECT_EQ(Count("SystemPage"), 1);
}

// Every row's control on every tab, inside that tab's page, with its text
// and key hint (none with a pointing device); a screenshot of each tab.
TEST_F(Notebook, EveryTabHoldsItsControls) {
  WithAdapter();
  // Both files are written before Open() so that the pages load them. There is no PPP key: "PPP"
  // is expected marked and disabled because of Modem=1, which disables the four speeds too.
  Put("flash/HMI.INI", "[Serial]\nPort=2\nBaudRate=57600\nModem=1\n[Network]\n"
                       "IPAddress=10.0.0.5\nSubNet=255.0.0.0\nGateway=10.0.0.1\n");
  Put("flash/SERVICE.INI", "[SoftPLC]\nDbgMode=COM\nComPort=3\n[RemoteAccess]\nModemPort=2\n"
                           "IPAddress=10.1.1.1\n[Email]\nActive=1\n[FtpServer]\nActive=1\n");
  // The mark, the enabled state and the text are compared for hidden rows as well. Rows that are
  // not mark buttons have marked false, since Marked() gives false for them.
  struct Row {
    const char *label;
    bool shown, marked, enabled;
  };
  // Tabs and rows stand in the order of the pages' btnList arrays, because they are matched by
  // index. A label is the text, a space and the key hint, so a field without text of its own reads
  // " [F3]", with the leading space.
  const std::vector<std::vector<Row>> tabs = {
      {{"IP Address [F10]", true, false, true},
       {"Subnet Mask [F11]", true, false, true},
       {"Gateway [F12]", true, false, true},
       {"COM1 [F2]", true, false, true},
       {"COM2 [F3]", true, true, true},
       {"COM3 [F4]", true, false, true},
       {"COM4 [F5]", true, false, true},
       {"PPP [F7]", true, true, false},
       {"IP Address [F9]", false, false, true},
       {"Modem [F6]", true, true, true},
       {"Advanced [F8]", true, false, true},
       {"Default [SH+F9]", false, false, true},
       {"9600 [SH+F2]", true, false, false},
       {"19200 [SH+F3]", true, false, false},
       {"57600 [SH+F4]", true, true, false},
       {"115200 [SH+F5]", true, false, false}},
      {{" [F3]", true, false, true},
       {" [F4]", true, false, true},
       {" [F5]", true, false, true},
       {" [F6]", true, false, true},
       {" [F7]", true, false, true},
       {" [F8]", true, false, true},
       {" [F9]", true, false, true},
       {" [F10]", true, false, true},
       {"Active [F2]", true, false, true},
       {"PIN [F11]", true, false, true},
       {"Message Center [F12]", true, false, true},
       {"COM1 [SH+F1]", true, false, true},
       {"COM2 [SH+F2]", true, false, true},
       {"COM3 [SH+F3]", true, false, true},
       {"COM4 [SH+F4]", true, false, true}},
      {{" [F5]", true, false, true},
       {" [F6]", true, false, true},
       {" [F7]", true, false, true},
       {" [F8]", true, false, true},
       {" [F9]", true, false, true},
       {" [F10]", true, false, true},
       {" [F11]", true, false, true},
       {" [F12]", true, false, true},
       {"EMail Active [F2]", true, true, true},
       {"E-Mail Server [F3]", true, false, true},
       {"HTTP Active [SH+F4]", true, false, true},
       {"FTP Active [F4]", true, true, true},
       {"Account [SH+F3]", true, false, true}},
      {{"Serial [F2]", true, true, true},
       {"Ethernet [F3]", true, false, true},
       {"Active [F4]", true, false, true},
       {"Load Boot Project [F5]", true, true, true},
       {"COM1 [F6]", true, false, true},
       {"COM2 [F7]", true, false, true},
       {"COM3 [F8]", true, true, true},
       {"COM4 [F9]", true, false, true},
       {"19200 [SH+F6]", true, false, true},
       {"38400 [SH+F7]", true, true, true},
       {"57600 [SH+F8]", true, false, true},
       {"115200 [SH+F9]", true, false, true},
       {"TCP/IP Port [F10]", false, false, true}},
      {{"OPC Active [F2]", true, false, true},
       {"Password [F3]", true, false, true},
       {"Check [F4]", true, false, true},
       {"Remote Access [F5]", true, false, true},
       {"Modem [F6]", true, true, true},
       {"COM1 [F7]", true, false, true},
       {"COM2 [F8]", true, true, true},
       {"COM3 [F9]", true, false, true},
       {"COM4 [F10]", true, false, true},
       {"IP Address [F11]", true, false, true},
       {"Timeout [F12]", true, false, true}},
  };
  // Both arrays follow the tab order of the table above.
  BtnInfo *const lists[] = {PageTCP::btnList, PageSMS::btnList, PageInternet::btnList,
                            PageSoftPLC::btnList, PageMisc::btnList};
  const int counts[] = {PageTCP::btnCount, PageSMS::btnCount, PageInternet::btnCount,
                        PageSoftPLC::btnCount, PageMisc::btnCount};
  for (int pointer : {0, 1}) {
    // Set before Open() so that the pages are built for this kind of input; TearDown sets it back
    // to 0.
    pointerType = pointer;
    Open();
    for (int tab = 0; tab < 5; ++tab) {
      // The tab has to be in front before its rows are checked: Shown() asks for actual
      // visibility, and the screenshot takes what is on the screen.
      PressKey(static_cast<WORD>('1' + tab));
      // A row added to a page but not to the table, or the reverse, stops the test here, before
      // the lists are indexed with a wrong row number.
      ASSERT_EQ(tabs[tab].size(), std::size_t(counts[tab]));
      for (std::size_t r = 0; r < tabs[tab].size(); ++r) {
        SCOPED_TRACE("tab " + std::to_string(tab) + " row " + std::to_string(r));
        const Row &row = tabs[tab][r];
        const BtnInfo &info = lists[tab][r];
        ASSERT_NE(info.object, nullptr);
        std::string label = row.label;
        // Cuts the hint off: "Active [F2]" becomes "Active", and " [F3]" becomes an empty label.
        if (pointer)
          label = label.substr(0, label.find(" ["));
        EXPECT_EQ(Label(info), label);
        EXPECT_EQ(Shown(info), row.shown);
        // A hidden control need not lie inside the page, so its place is checked only when it is
        // shown.
        if (row.shown) {
          EXPECT_TRUE(Page(tab)->IsAncestorOf(info.object));
          EXPECT_TRUE(Page(tab)->mClient.Contains(info.object->mReal))
              << host::gui::DumpTree(Page(tab));
        }
        EXPECT_EQ(Marked(info), row.marked);
        EXPECT_EQ(Enabled(info), row.enabled);
      }
      const std::string png =
          "settings_tab" + std::to_string(tab + 1) + (pointer ? "_pointer" : "") + ".png";
      EXPECT_TRUE(PegThing::Screen()->DumpPng(png.c_str(), false));
    }
    EXPECT_EQ(FieldOf(PageTCP::btnList[0]), "10.0.0.5");
    EXPECT_EQ(FieldOf(PageTCP::btnList[1]), "255.0.0.0");
    EXPECT_EQ(FieldOf(PageMisc::btnList[9]), "10.1.1.1");
    // No timeout is in the SERVICE.INI above, so 20 is the default.
    EXPECT_EQ(FieldOf(PageMisc::btnList[10]), "20");
    // Back closes the page, so the next round builds a new one under the other pointer setting.
    PressKey(kF1);
  }
}

class Password : public SettingsTest {
protected:
  // Needs "Misc" as the current tab, where F3 opens the password field and F4 is Check. TypeInto()
  // clears the field first, so what is checked is exactly this text, whatever was entered before.
  void Check(const std::string &text) {
    TypeInto(0x28C, text);
    PressKey(0x28D);
  }
  // Locked means absent or hidden, unlocked means both present and visible. One button without the
  // other fails the test whatever the caller expects.
  static bool Unlocked() {
    PegThing *shell = host::gui::FindById(12, Settings());
    PegThing *log = host::gui::FindById(13, Settings());
    EXPECT_EQ(shell != nullptr, log != nullptr);
    return shell && log && shell->IsVisible() && log->IsVisible();
  }
};

TEST_F(Password, TheRightOneShowsShellAndLogAndOthersHideThem) {
  Put("flash/ACCESS.INI", "[SystemManager]\nPassword=Open Sesame\n");
  Open();
  PressKey('5');
  PressKey(0x28D); // Check with a never-edited field
  EXPECT_FALSE(Unlocked());
  Check("Open Sesame");
  EXPECT_TRUE(Unlocked());
  // One asterisk for each of the 11 characters of "Open Sesame", the space included.
  EXPECT_EQ(FieldOf(PageMisc::btnList[1]), "***********");
  // The dump holds the texts of the controls, so a password kept readable in any of them would
  // show up here.
  const std::string tree = host::gui::DumpTree();
  EXPECT_EQ(tree.find("Sesame"), std::string::npos);
  EXPECT_NE(tree.find("\"***********\""), std::string::npos);
  EXPECT_TRUE(PegThing::Screen()->DumpPng("settings_unlocked.png", false));
  // Taken while unlocked, because Shell and Log have a place only then. Edges are inclusive: right
  // at left - 6 leaves five free columns between Shell and Apply, while left - 1 puts Log directly
  // against Shell.
  const PegRect apply = SettingsPage::btnList[1].object->mReal;
  const PegRect shell = SettingsPage::btnList[2].object->mReal;
  const PegRect log = SettingsPage::btnList[3].object->mReal;
  EXPECT_EQ(shell.right, apply.left - 6);
  EXPECT_EQ(shell.top, apply.top);
  EXPECT_EQ(log.right, shell.left - 1);

  // Wrong and right entries alternate, so that each refusal has to hide buttons that were showing.
  Check("open sesame");
  EXPECT_FALSE(Unlocked()) << "letter case counts";
  Check("Open Sesame");
  EXPECT_TRUE(Unlocked());
  // The right password with one character more, which a comparison of the beginning alone would
  // accept.
  Check("Open Sesame!");
  EXPECT_FALSE(Unlocked());
  Check("Open Sesame");
  Check("Open Sesame");
  EXPECT_TRUE(Unlocked()) << "added once";

  // Shell and Log open above the page and come back to it: the shell with
  // its keyboard's Close, the log with Back (F1).
  PressKey(kPgUp);
  PegThing *shellPage = host::gui::FindByClass("ShellPage");
  ASSERT_NE(shellPage, nullptr);
  Click(KeyOf(shellPage, "Close"));
  EXPECT_EQ(host::gui::FindByClass("ShellPage"), nullptr);
  ASSERT_NE(Settings(), nullptr);
  Click(SettingsPage::btnList[3].object);
  ASSERT_NE(host::gui::FindByClass("LogPage"), nullptr);
  PressKey(kF1);
  EXPECT_EQ(host::gui::FindByClass("LogPage"), nullptr);
  EXPECT_NE(Settings(), nullptr);

  // A new settings page starts locked.
  PressKey(kF1);
  // F4 is pressed on the main page here, where it opens the settings; on "Misc" the same key is
  // Check.
  PressKey(0x28D);
  EXPECT_FALSE(Unlocked());
}

TEST_F(Password, UnsetOrEmptyUnlocksNothing) {
  // The first round writes no file, so ACCESS.INI does not exist; the second has the key with an
  // empty value.
  for (const char *file : {"", "[SystemManager]\nPassword=\n"}) {
    if (*file)
      Put("flash/ACCESS.INI", file);
    Open();
    PressKey('5');
    // The empty entry equals the empty setting, so a plain comparison would unlock; it must count
    // as no password set.
    Check("");
    EXPECT_FALSE(Unlocked());
    Check("x");
    EXPECT_FALSE(Unlocked());
    PressKey(kF1);
  }
}

} // namespace
