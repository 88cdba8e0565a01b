// What Apply of "SMS", "Internet", "Soft PLC" and "Misc" writes to
// SERVICE.INI, read back with the kernel's profile reader: the values shown
// for what the file held, the keys written in order, cut texts, refused
// ports.
#include <fstream>

#include "setup/pages/page_misc.h"
#include "setup/pages/page_sms.h"
#include "setup/pages/page_soft_plc.h"
#include "tests/host/kernel_process/program_run.h"
#include "tests/setup/pages/settings_fixture.h"

namespace {

constexpr const char *kService = ".\\SERVICE.INI";

class SettingsFiles : public SettingsTest {
protected:
  // The settings page on that tab of a SERVICE.INI of that content (none
  // when null).
  void OpenOn(int tab, const char *service) {
    if (service)
      Put("flash/SERVICE.INI", service);
    ASSERT_NE(Open(), nullptr);
    PressKey(static_cast<WORD>('1' + tab));
  }
  void Apply() { ASSERT_FALSE(ApplyShowsError()); }
  static std::string Soft(const char *key) { return Setting("SoftPLC", key, kService); }
  static std::string Remote(const char *key) { return Setting("RemoteAccess", key, kService); }
};

TEST_F(SettingsFiles, SoftPlcOnAFreshFileWritesItsSixKeysInOrder) {
  OpenOn(3, nullptr);
  EXPECT_TRUE(Marked(PageSoftPLC::btnList[0]));  // Serial
  EXPECT_TRUE(Marked(PageSoftPLC::btnList[4]));  // COM1
  EXPECT_TRUE(Marked(PageSoftPLC::btnList[9]));  // 38400
  EXPECT_FALSE(Marked(PageSoftPLC::btnList[2])); // Active
  EXPECT_TRUE(Marked(PageSoftPLC::btnList[3]));  // Load Boot Project
  EXPECT_EQ(FieldOf(PageSoftPLC::btnList[12]), "");
  Apply();
  EXPECT_EQ(Get("flash/SERVICE.INI"), "[SoftPLC]\r\nDbgMode=COM\r\nComPort=1\r\nComSpeed=38400\r\n"
                                      "EthPort=1200\r\nActive=0\r\nBootProject=1\r\n");
}

TEST_F(SettingsFiles, SoftPlcShowsAndWritesWhatTheFileHeld) {
  struct Case {
    const char *file;
    bool ethernet;
    const char *comPort, *comSpeed, *dbgMode, *ethPort;
  } const cases[] = {
      {"[SoftPLC]\nComPort=7\nComSpeed=9600\n", false, "1", "19200", "COM", "1200"},
      {"[SoftPLC]\nComPort=4\nComSpeed=115200\nEthPort=1300\n", false, "4", "115200", "COM",
       "1300"},
      {"[SoftPLC]\nDbgMode=eth\nComPort=2\nEthPort=1300\nActive=1\n", true, "2", "38400", "ETH",
       "1300"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    OpenOn(3, c.file);
    EXPECT_EQ(Marked(PageSoftPLC::btnList[1]), c.ethernet);
    EXPECT_EQ(Shown(PageSoftPLC::btnList[12]), c.ethernet) << "the TCP/IP Port field";
    EXPECT_EQ(Shown(PageSoftPLC::btnList[4]), !c.ethernet) << "the serial sets";
    EXPECT_EQ(Shown(PageSoftPLC::btnList[8]), !c.ethernet);
    Apply();
    EXPECT_EQ(Soft("ComPort"), c.comPort);
    EXPECT_EQ(Soft("ComSpeed"), c.comSpeed);
    EXPECT_EQ(Soft("DbgMode"), c.dbgMode);
    EXPECT_EQ(Soft("EthPort"), c.ethPort);
    PressKey(kF1);
  }
  // Serial and Ethernet switch the sets and the field.
  OpenOn(3, "[SoftPLC]\nDbgMode=COM\n");
  PressKey(0x28C);
  EXPECT_TRUE(Shown(PageSoftPLC::btnList[12]));
  EXPECT_FALSE(Shown(PageSoftPLC::btnList[5]));
  PressKey(0x28B);
  EXPECT_FALSE(Shown(PageSoftPLC::btnList[12]));
  EXPECT_TRUE(Shown(PageSoftPLC::btnList[5]));
}

TEST_F(SettingsFiles, SoftPlcRefusesAPortTheDriverCannotUse) {
  const std::string file = "[SoftPLC]\nDbgMode=ETH\nEthPort=1300\n";
  for (const char *port : {"0", "65536", "12a", "-5", "99999999999"}) {
    OpenOn(3, file.c_str());
    TypeInto(0x293, port);
    EXPECT_TRUE(ApplyShowsError()) << port;
    EXPECT_EQ(Get("flash/SERVICE.INI"), file) << port;
    PressKey(kF1);
  }
  OpenOn(3, file.c_str());
  TypeInto(0x293, "65535");
  Apply();
  EXPECT_EQ(Soft("EthPort"), "65535");
}

TEST_F(SettingsFiles, MiscModemPortAndItsComButtons) {
  struct Case {
    const char *file;
    bool modem;
    int selected; // COM row 0..3, -1 none
    bool enabled;
    bool toggleModem; // F6 before Apply
    const char *written;
  } const cases[] = {
      {"[RemoteAccess]\nModemPort=0\n", false, -1, false, false, "0"},
      {"[RemoteAccess]\nModemPort=0\n", false, -1, false, true, "1"},
      {"[RemoteAccess]\nModemPort=7\n", true, -1, true, false, "0"},
      {"[RemoteAccess]\nModemPort=3\n", true, 2, true, false, "3"},
      {"[RemoteAccess]\nModemPort=3\n", true, 2, true, true, "0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.toggleModem ? " toggled" : ""));
    OpenOn(4, c.file);
    EXPECT_EQ(Marked(PageMisc::btnList[4]), c.modem);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(Marked(PageMisc::btnList[5 + i]), i == c.selected) << i;
      EXPECT_EQ(Enabled(PageMisc::btnList[5 + i]), c.enabled) << i;
    }
    if (c.toggleModem) {
      PressKey(0x28F);
      const bool on = !c.modem;
      EXPECT_EQ(Marked(PageMisc::btnList[5]), on) << "Modem on selects COM1";
      EXPECT_EQ(Enabled(PageMisc::btnList[6]), on);
    }
    Apply();
    EXPECT_EQ(Remote("ModemPort"), c.written);
    PressKey(kF1);
  }
  EXPECT_EQ(Remote("IPAddress"), "192.168.1.2");
  EXPECT_EQ(Remote("Timeout"), "20");
  EXPECT_EQ(Setting("OPC", "Active", kService), "0");
}

// Texts typed on the on-screen keyboard, an over-long one cut to what the
// reader takes, an empty field written empty, the modem port only when one
// is selected.
TEST_F(SettingsFiles, SmsAndInternetWriteTheirFields) {
  OpenOn(1, "[Phone Settings]\nPhone2=0171\n[ModemComm]\nPort=9\n");
  const std::string longNumber(45, '7');
  TypeInto(0x28C, longNumber); // Phone1
  TypeInto(0x28D, "");         // Phone2 emptied
  TypeInto(0x294, "1234");     // PIN
  PressKey(0x28B);             // Active
  EXPECT_FALSE(Marked(PageSMS::btnList[11]));
  Apply();
  EXPECT_EQ(Setting("Phone Settings", "Phone1", kService), longNumber.substr(0, 39));
  EXPECT_EQ(Setting("Phone Settings", "Phone2", kService), "");
  EXPECT_EQ(Setting("Phone Settings", "Phone8", kService), "");
  EXPECT_EQ(Setting("Phone Settings", "PIN", kService), "1234");
  EXPECT_EQ(Setting("SMS", "Active", kService), "1");
  EXPECT_EQ(Setting("ModemComm", "Port", kService), "9") << "no COM selected: not written";
  PressKey(0x28C, true); // COM3
  Apply();
  EXPECT_EQ(Setting("ModemComm", "Port", kService), "3");

  PressKey('3');
  TypeInto(0x28C, "mail.example.org"); // E-Mail Server
  TypeInto(0x28E, "ops@example.org");  // Address1
  TypeInto(0x28C, "panel", true);      // Account
  PressKey(0x28D, true);               // HTTP Active
  Apply();
  EXPECT_EQ(Setting("Email Settings", "Server", kService), "mail.example.org");
  EXPECT_EQ(Setting("Email Settings", "Address1", kService), "ops@example.org");
  EXPECT_EQ(Setting("Email Settings", "Address2", kService), "");
  EXPECT_EQ(Setting("Email Settings", "Account", kService), "panel");
  EXPECT_EQ(Setting("WebServer", "Active", kService), "1");
  EXPECT_EQ(Setting("Email", "Active", kService), "0");
  EXPECT_EQ(Setting("FtpServer", "Active", kService), "0");
}

// The [SoftPLC] the page wrote is what the protocol driver reads when the
// HMI runtime opens it.
TEST_F(SettingsFiles, TheDriverReadsWhatSoftPlcWrote) {
  struct Case {
    const char *file;
    WORD keys[3]; // pressed in turn on "Soft PLC", 0: none
    const char *debugLine, *modeLine;
  } const cases[] = {
      {"[SoftPLC]\nDbgMode=COM\nEthPort=1300\n",
       {0x28C, 0x28E, 0},
       "Eth Debug                  : Port 1300\n",
       "Operation Mode             : Skip BootProject\n"},
      {"[SoftPLC]\nDbgMode=ETH\nComPort=9\n",
       {0x28B, 0x290, 0},
       "COM Debug                  : COM2 38400-8-1-N\n",
       "Operation Mode             : Normal\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    OpenOn(3, c.file);
    for (WORD key : c.keys)
      if (key)
        PressKey(key);
    Apply();
    PressKey(kF1);
    std::ofstream(Host("hmi-machine.ini"))
        << "[Drives]\nC=" << Host("flash").string() << "\n[PortMap]\n1300=0\n";
    host::ProgramStart start;
    start.program = HMI_EXE_PATH;
    start.arguments = {"--plugins", PLCLINK_PLUGIN_DIR, "--config", "can=2", "--print-config"};
    start.folder = Host("flash").string();
    start.environment = {"PANEL_MACHINE=" + Host("hmi-machine.ini").string()};
    const program_run::ProgramResult run = program_run::RunToEnd(start);
    EXPECT_NE(run.out.find(c.debugLine), std::string::npos) << run.out << run.err;
    EXPECT_NE(run.out.find(c.modeLine), std::string::npos) << run.out;
  }
}

// Apply writes the current tab only: edits on another tab are lost.
TEST_F(SettingsFiles, ApplyWritesTheCurrentTabOnly) {
  OpenOn(4, nullptr);
  PressKey(0x28B); // OPC Active on "Misc"
  PressKey('4');
  Apply();
  EXPECT_EQ(Setting("OPC", "Active", kService), "(none)");
  EXPECT_EQ(Soft("DbgMode"), "COM");
}

} // namespace
