// The System Manager's main page: its layout, its report for a table of
// environments, the version read from program files, and its keys.
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "host/hw/backlight.h"
#include "host/hw/pci.h"
#include "host/net/port_map.h"
#include "host/net/tcp_stack.h"
#include "setup/drivers/touch.h"
#include "setup/launcher/eth_config.h"
#include "setup/launcher/ftp_service.h"
#include "setup/launcher/ppp_config.h"
#include "setup/pages/sys_page_button.h"
#include "setup/pages/sys_page_status.h"
#include "setup/pages/system_page.h"
#include "setup/pages/system_report.h"
#include "tests/host/net/ftp_peer.h"
#include "tests/setup/launcher/pe_writer.h"
#include "tests/setup/pages/main_page_fixture.h"

namespace {

// A program file with a kernel-settings section of that name and text.
std::string ProgramFile(const std::string &section, const std::string &text) {
  // The layout matters to Patched, which finds the settings section by position: it has to stay
  // the second section, after .text.
  pe::Image image;
  image.sections = {{".text", 0x1000, 0x10, {0xC3}},
                    {section, 0x2000, 0x100, std::vector<std::uint8_t>(text.begin(), text.end())}};
  const std::vector<std::uint8_t> bytes = image.Build();
  return std::string(bytes.begin(), bytes.end());
}

// The same with a field of the settings section's header overwritten: 16
// raw size, 20 raw data pointer.
std::string Patched(std::string file, unsigned field, std::uint32_t value) {
  // The PE headers start at 0x80. The 32-bit signature, file header and optional header take 248
  // bytes, and one 40-byte section header, that of .text, is skipped. Field 20 therefore lands at
  // 128 + 248 + 40 + 20 = 436.
  const unsigned at = 0x80 + 248 + 40 + field;
  // PE fields are little-endian, so the lowest byte goes first: 0x7FFFFF00 is stored as 00 FF FF
  // 7F.
  for (unsigned i = 0; i < 4; ++i)
    file[at + i] = static_cast<char>(value >> (8 * i));
  return file;
}

DWORD Address(int a, int b, int c, int d) {
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b),
                                 static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(d)};
  DWORD address;
  std::memcpy(&address, bytes, 4);
  return address;
}

TEST_F(MainPage, LayoutFollowsTheScreenAndFont) {
  SystemPage *page = Open();
  ASSERT_EQ(PegThing::Screen()->GetXRes(), 640);
  CheckLayout(page);
  EXPECT_EQ(pSystemPage, page);
  UpdateEthernetStatus(true); // no icon: nothing happens
}

TEST_F(MainPage, LongReportGetsScrollButtonsAndKeysScrollIt) {
  // Eight copies of one plug-in under different names give the report enough version lines to
  // outgrow its window; without them there would be nothing to scroll.
  for (const char *name : {"prA", "prB", "prC", "prD", "prE", "prF", "prG", "prH"})
    std::filesystem::copy_file(VERSION_PLUGIN_PATH, Host(std::string("flash/") + name + ".DLL"));
  SystemPage *page = Open();
  // These are assertions because the rows of buttons 10 and 11 are measured next.
  ASSERT_NE(SystemPage::btnList[10].object, nullptr);
  ASSERT_NE(SystemPage::btnList[11].object, nullptr);
  EXPECT_EQ(Row(10).left, Row(3).left);
  EXPECT_EQ(Row(11).top, Row(10).bottom + 1);
  EXPECT_EQ(page->Report()->GetTopLine(), 0);
  // Each 0x28F moves the text down one line and 0x28E moves it back up one, so the top line goes
  // 0, 1, 2 and then 1.
  Key(0x28F);
  Key(0x28F);
  EXPECT_EQ(page->Report()->GetTopLine(), 2);
  Key(0x28E);
  EXPECT_EQ(page->Report()->GetTopLine(), 1);
}

TEST_F(MainPage, ReportForEnvironments) {
  struct Case {
    const char *what;
    std::function<void(MainPage &)> setUp;
    const char *expected;
  } cases[] = {
      {"nothing there", [](MainPage &t) { t.Network("[Net]\nppp0=none\n"); },
       "Target: \n\nHMI - not found\n\nEthernet:\n  Not present\n\nSerial (Direct):\n"
       "  Port: COM1\n  Baud Rate: 115200\n\nServices:\n  FTP: DISABLED\n  SMS: DISABLED\n"
       "  EMail: DISABLED\n  WebServer: DISABLED\n\nTouch Screen:\n  none\n"},
      {"everything there",
       [](MainPage &t) {
         // The port name in the report comes from matching I/O addresses: ppp0 is configured below
         // with 0x2F8, which equals the lower-case 2f8 of COM2.
         t.PutFile("flash/RTOS.INI", "[Quorvale]\nTarget=PC-Panel 640\n[Serial.UART]\nPorts=2\n"
                                     "[Serial.COM1]\nIO=3F8\n[Serial.COM2]\nIO=2f8\n");
         // Version=9 is passed over because it stands before the settings heading. The heading and
         // key match in any case and with spaces around them, and the search goes on past the
         // later heading [Y], so 4.71b is found.
         t.PutFile("flash/HMI.EXE",
                   ProgramFile("RTOS.INI", "[Other]\nVersion=9\n  [quorvale]\nX=1\n[Y]\n"
                                           "  version = 4.71b\r\n"));
         // Of these three files just the first adds a line to the expected report. A library that
         // gives no version and a file that is no library are left out silently.
         std::filesystem::copy_file(VERSION_PLUGIN_PATH, t.HostPath("flash/prVersion.DLL"));
         std::filesystem::copy_file(PLAIN_PLUGIN_PATH, t.HostPath("flash/prPlain.DLL"));
         t.PutFile("flash/prJunk.DLL", "not a library");
         t.Network("[PCI]\n00:06.0 = 10ec:8139 class=020000 irq=9\n");
         // The adapter has to be described by Network before this call and set up before Configure
         // names ether0. A failed assertion here leaves the lambda alone, so the report is still
         // compared afterwards.
         ASSERT_EQ(ETHSetupAdapters(), 1);
         Configure("ether0", Address(10, 0, 0, 5), 0, true);
         t.PutFile("flash/HMI.INI", "[Serial]\nPPP=1\nBaudRate=38400\n");
         _tagPPPConfig serial{};
         PPPLoadConfig(serial);
         Configure("ppp0", Address(192, 168, 1, 2), 0x2F8, false);
         // A value other than 0 counts as enabled, as Active=2 shows for the web server. The
         // missing EMail section reads as disabled.
         t.PutFile("flash/SERVICE.INI",
                   "[FtpServer]\nActive=1\n[WebServer]\nActive=2\n[SMS]\nActive=0\n");
         SetTouch(1, 2);
       },
       "Target: PC-Panel 640\n\nHMI - Version 4.71b\n"
       "prVersionNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN"
       " Rel. 03.07.042\n"
       "\nEthernet:\n  Driver: RTL81x9\n  IP Address: 10.0.0.5\n  Status: ONLINE\n"
       "\nSerial (PPP):\n  Port: COM2\n  Status: OFFLINE\n"
       "\nServices:\n  FTP: ENABLED\n  SMS: DISABLED\n  EMail: DISABLED\n  WebServer: ENABLED\n"
       "\nTouch Screen:\n  EloTouch (Point Mode)\n"},
      {"more ports than the panel has, runtime without version",
       [](MainPage &t) {
         std::string ini = "[Serial.UART]\nPorts=6\n[Network]\nAdapter=3com\n";
         // The ports get the addresses 100 to 600 in hexadecimal. ppp0 uses 0x500, which is listed
         // as COM5, yet the report must say undefined because that port is beyond those the panel
         // has.
         for (int n = 1; n <= 6; ++n)
           ini += "[Serial.COM" + std::to_string(n) + "]\nIO=" + std::to_string(n) + "00\n";
         t.PutFile("flash/RTOS.INI", ini);
         // The text holds a valid version, but .data is not a settings section, so the runtime is
         // reported as not found.
         t.PutFile("flash/HMI.EXE", ProgramFile(".data", "[Quorvale]\nVersion=1\n"));
         t.Network("[ISA]\n3c509 = io=300 irq=5\n");
         ASSERT_EQ(ETHSetupAdapters(), 1);
         // An address of all ones stands for no address here: the Ethernet part is expected
         // without an IP line.
         Configure("ether0", 0xFFFFFFFFu, 0, false);
         t.PutFile("flash/HMI.INI", "[Serial]\nPPP=1\nModem=1\n");
         _tagPPPConfig serial{};
         PPPLoadConfig(serial);
         Configure("ppp0", Address(10, 1, 1, 9), 0x500, false);
         SetTouch(3, 1);
       },
       "Target: \n\nHMI - not found\n\nEthernet:\n  Driver: 3COM 3c509x\n  Status: OFFLINE\n"
       "\nModem (PPP):\n  Port: undefined\n  IP Address: 10.1.1.9\n  Status: OFFLINE\n"
       "\nServices:\n  FTP: DISABLED\n  SMS: DISABLED\n  EMail: DISABLED\n  WebServer: DISABLED\n"
       "\nTouch Screen:\n  3M Touch (Stream Mode)\n"},
      {"direct serial line, PPP without its device",
       [](MainPage &t) {
         t.PutFile("flash/HMI.INI", "[Serial]\nPort=2\nBaudRate=19200\n");
         _tagPPPConfig serial{};
         PPPLoadConfig(serial);
       },
       "Target: \n\nHMI - not found\n\nEthernet:\n  Not present\n\nSerial (Direct):\n"
       "  Port: COM2\n  Baud Rate: 19200\n\nServices:\n  FTP: DISABLED\n  SMS: DISABLED\n"
       "  EMail: DISABLED\n  WebServer: DISABLED\n\nTouch Screen:\n  none\n"},
      {"no port saved",
       [](MainPage &) {
         // With port 0 the report says undefined and drops the baud rate line, although 9600 is
         // stored.
         _tagPPPConfig serial{0, 9600, "192.168.1.2", 0, 0};
         PPPSaveConfig(serial);
       },
       "Target: \n\nHMI - not found\n\nEthernet:\n  Not present\n\nSerial (Direct):\n"
       "  Port: undefined\n\nServices:\n  FTP: DISABLED\n  SMS: DISABLED\n"
       "  EMail: DISABLED\n  WebServer: DISABLED\n\nTouch Screen:\n  none\n"},
  };
  for (Case &c : cases) {
    // Both the environment and the drive are cleared first, since a plug-in or INI file left by
    // one case would show up in the next case's report.
    ResetEnvironment();
    for (const auto &entry : std::filesystem::directory_iterator(Host("flash")))
      std::filesystem::remove(entry.path());
    c.setUp(*this);
    EXPECT_EQ(SystemReport(), c.expected) << c.what;
  }
  ResetEnvironment();
  Network("[Net]\nppp0=none\n");
  // PPP is selected in the saved settings while the machine has no ppp0 device, so the heading
  // must be the PPP one with nothing present under it.
  _tagPPPConfig serial{3, 0, "192.168.1.2", 1, 0};
  PPPSaveConfig(serial);
  EXPECT_EQ(SystemReport().find("Serial (PPP):\n  Not present\n") != std::string::npos, true);
}

TEST_F(MainPage, VersionReadChecksEveryReadOfTheFile) {
  const std::string good = "[Quorvale]\nVersion=2.28.0\n";
  // The length includes the terminator: 4 leaves room for "2.2". RTOS.INI fills all eight bytes of
  // a PE section name, so it has no terminator there. A raw size of 0xFFFFFFF0 would wrap if added
  // to the data pointer in 32 bits: 0x400 plus it gives 0x3F0, which looks valid. In the headers
  // case, the offset at byte 60 is 0xFFF0 in a file of 64 bytes.
  struct Case {
    const char *what;
    std::string file;
    int length;
    bool ok;
    const char *version;
  } cases[] = {
      {"plain", ProgramFile("RTOS.INI", good), 20, true, "2.28.0"},
      {"short name, any case", ProgramFile("rtosini", good), 20, true, "2.28.0"},
      {"cut to the buffer", ProgramFile("RTOS.INI", good), 4, true, "2.2"},
      {"no section", ProgramFile(".rsrc", good), 20, false, ""},
      {"no settings block", ProgramFile("RTOS.INI", "Version=1\n"), 20, false, ""},
      {"no version line", ProgramFile("RTOS.INI", "[Quorvale]\nTarget=x\n"), 20, false, ""},
      {"data beyond the end", Patched(ProgramFile("RTOS.INI", good), 20, 0x7FFFFF00), 20, false,
       ""},
      {"size beyond the end", Patched(ProgramFile("RTOS.INI", good), 16, 0xFFFFFFF0), 20, false,
       ""},
      {"no data pointer", Patched(ProgramFile("RTOS.INI", good), 20, 0), 20, false, ""},
      {"headers beyond the end", std::string("MZ") + std::string(58, '\0') + "\xF0\xFF\x00\x00", 20,
       false, ""},
      {"truncated", ProgramFile("RTOS.INI", good).substr(0, 200), 20, false, ""},
  };
  for (const Case &c : cases) {
    Put("flash/P.EXE", c.file);
    char buffer[32];
    // The filler makes an untouched buffer visible: a failed read must still leave an empty
    // string, not old contents.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(GetVersion(".\\P.EXE", buffer, c.length), c.ok) << c.what;
    EXPECT_STREQ(buffer, c.version) << c.what;
  }
  char buffer[8] = "x";
  EXPECT_FALSE(GetVersion(".\\MISSING.EXE", buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "");
}

TEST_F(MainPage, KeysWorkTheButtonsOncePerHeldKey) {
  Put("flash/HMI.EXE", "x");
  struct Case {
    WORD key;
    int level;        // backlight level afterwards
    const char *ini;  // HMI.INI afterwards, null: not written
    const char *page; // shown afterwards
  } cases[] = {
      {0x025F, 9, nullptr, "SystemPage"},  // Down: Decr-Slow
      {0x025D, 5, nullptr, "SystemPage"},  // PgDn: Decr-Fast
      {0x025E, 11, nullptr, "SystemPage"}, // Up: Incr-Slow
      {0x025C, 15, nullptr, "SystemPage"}, // PgUp: Incr-Fast
      {0x0008, 10, "[OPTION]\r\nlocal=0\r\n", nullptr},
      {0x028C, 10, "[OPTION]\r\nlocal=1\r\n", nullptr},
      {0x028D, 10, nullptr, "SettingsPage"},
  };
  for (const Case &c : cases) {
    // Every case starts from level 10, so the expected levels are single steps of 1 or 5 from
    // there.
    host::BacklightReset(10);
    ResetEvent(eventStart);
    std::filesystem::remove(Host("flash/HMI.INI"));
    Open();
    // Held: the repeats are dropped.
    host::gui::PostKey(PM_KEY, static_cast<SHORT>(c.key));
    host::gui::PostKey(PM_KEY, static_cast<SHORT>(c.key));
    host::gui::PostKey(PM_KEY, static_cast<SHORT>(c.key));
    host::gui::PostKey(PM_KEY_RELEASE, static_cast<SHORT>(c.key));
    // All four messages are queued before any is handled. If the repeats counted, Down would end
    // at 7 instead of 9.
    Dispatch();
    EXPECT_EQ(host::Backlight().level, c.level) << c.key;
    EXPECT_FALSE(host::Backlight().ledOn) << c.key;
    // A missing file and a null expectation both become an empty string, so one comparison covers
    // "not written" as well as the exact contents.
    EXPECT_EQ(Exists("flash/HMI.INI") ? Get("flash/HMI.INI") : "", c.ini ? c.ini : "") << c.key;
    // The two keys that write HMI.INI are also the ones that must signal the start; the others
    // must leave the event unset.
    EXPECT_EQ(Started(), c.ini != nullptr) << c.key;
    EXPECT_EQ(host::gui::FindByClass("SystemPage") != nullptr,
              c.page && std::string(c.page) == "SystemPage")
        << c.key;
    if (c.page) {
      EXPECT_NE(host::gui::FindByClass(c.page), nullptr) << c.key;
    }
    // The global pointer has to follow the page's life, because the status updates may be called
    // when no page exists.
    EXPECT_EQ(pSystemPage != nullptr, c.page && std::string(c.page) == "SystemPage") << c.key;
    Kit::Reset();
  }
  // Save, a step, Restore: back to the saved level.
  Open();
  // The level goes from 10 to 11 and is saved, then to 12 and 13, and Restore brings it back to
  // 11.
  Key(0x025E);
  Key(0x000D);
  Key(0x025E);
  Key(0x025E);
  Key(0x025A);
  EXPECT_EQ(host::Backlight().level, 11);
  EXPECT_EQ(host::Backlight().storedLevel, 11);
}

TEST_F(MainPage, StatusIconsFollowOtherThreadsWhileThePageIsThere) {
  Network("[PortMap]\n21=0\n");
  PutFile("flash/SERVICE.INI", "[FtpServer]\nActive=1\n");
  ASSERT_TRUE(RunFtpServer(false));
  SystemPage *page = Open();
  ASSERT_NE(page->EthIcon(), nullptr);
  // Edges are inclusive, hence the extra 1: with the serial icon's left edge at 600 the Ethernet
  // icon ends at 594, leaving the five columns 595 to 599 free.
  EXPECT_EQ(page->EthIcon()->mReal.right, page->SerialIcon()->mReal.left - 5 - 1);
  // Joining the thread before the checks means both updates have returned when the icons are read.
  std::thread([] {
    UpdateSerialStatus(true);
    UpdateEthernetStatus(true);
  }).join();
  EXPECT_TRUE(page->SerialIcon()->IsChecked());
  EXPECT_TRUE(page->EthIcon()->IsChecked());
  // Messages queued by the updates are handled while the page and its icons still exist.
  PegThing::Presentation()->DispatchPending();
  Kit::Reset();
  EXPECT_EQ(pSystemPage, nullptr);
  UpdateSerialStatus(false); // no page: nothing happens
  EndFtpServer();
}

// The Ethernet icon goes on with the 150 reply that opens a data connection
// and stays on through the transfer's end; a later request that moves
// nothing puts it out. The screen shows both states.
TEST_F(MainPage, EthernetIconFollowsTheFtpRequests) {
  Network("[PCI]\n00:06.0 = 10ec:8139 class=020000 irq=9\n[PortMap]\n21=0\n");
  ASSERT_EQ(ETHSetupAdapters(), 1);
  Configure("ether0", Address(10, 0, 0, 5), 0, true);
  PutFile("flash/SERVICE.INI", "[FtpServer]\nActive=1\n");
  PutFile("flash/f.txt", "content");
  ASSERT_TRUE(RunFtpServer(false));
  SystemPage *page = Open();
  ASSERT_NE(page->EthIcon(), nullptr);
  // The server answers on its own time, so the state is polled for up to 500 times 10 ms, about
  // five seconds. Pending messages are then dispatched so that the drawing has caught up before a
  // screen dump, and the state is read once more for the result.
  const auto iconIs = [page](bool on) {
    for (int i = 0; i < 500 && page->EthIcon()->IsChecked() != on; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    PegThing::Presentation()->DispatchPending();
    return page->EthIcon()->IsChecked() == on;
  };
  EXPECT_TRUE(iconIs(false));
  EXPECT_TRUE(PegThing::Screen()->DumpPng("ethernet_icon_off.png", false));

  // Port 21 is mapped to 0 above, which means a free port, so the client must ask for the number
  // actually published.
  ftp_peer::Client client(host::net::PublishedPort(true, 21));
  ASSERT_EQ(client.Login("anonymous", "guest"), "230 User logged in.");
  EXPECT_TRUE(iconIs(false));
  // The passive data connection has to be arranged before RETR, which sends the file over it.
  const int data = client.Passive();
  EXPECT_EQ(client.Command("RETR f.txt").substr(0, 11), "150 Opening");
  EXPECT_TRUE(iconIs(true));
  EXPECT_TRUE(PegThing::Screen()->DumpPng("ethernet_icon_on.png", false));
  // The data is read to its end before the 226 reply is awaited on the control connection.
  EXPECT_EQ(ftp_peer::ReadAll(data), "content");
  ::close(data);
  EXPECT_EQ(client.Reply(), "226 Transfer complete.");
  EXPECT_TRUE(iconIs(true));
  EXPECT_EQ(client.Command("NOOP"), "200 NOOP ok.");
  EXPECT_TRUE(iconIs(false));
  std::ifstream off("ethernet_icon_off.png", std::ios::binary),
      on("ethernet_icon_on.png", std::ios::binary);
  // Comparing the two images shows that the icon's change reached the screen and not just its
  // checked flag.
  EXPECT_NE(std::string(std::istreambuf_iterator<char>(off), {}),
            std::string(std::istreambuf_iterator<char>(on), {}));
  Kit::Reset();
  EndFtpServer();
}

} // namespace
