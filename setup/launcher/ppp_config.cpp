/*
 * Keeps the serial settings of HMI.INI and runs the service they choose on that port: a PPP link
 * on its own thread, or the ZModem server. PPPLoadConfig and PPPSaveConfig put the settings in
 * gKept, from which PPPStartConnection takes its choice; it does not set up the PPP device, so
 * PPPConfigConnection has to be called before it for a PPP link. Failures the connection calls
 * detect are left in pppErrCode and pppErrMsg.
 */
#include "setup/launcher/ppp_config.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "host/kernel/kernel.h"
#include "host/kernel/profile.h"
#include "host/net/winsock.h"
#include "setup/filetransfer/zm_server.h"
#include "setup/launcher/ini_writer.h"

DWORD pppErrCode = 0;
char pppErrMsg[kSetupErrorTextSize] = "";

const EtsTCPPppScriptEntry pppDirectScript[3] = {
    {"", "CLIENT", kEtsPppScriptForever, 0},
    {"DJLOGSUXLQSY", "", 20, 0},
    {nullptr, nullptr, 0, 0},
};

namespace {

constexpr const char *kDevice = "ppp0";
constexpr const char *kHmiIni = ".\\HMI.INI";
constexpr DWORD kLinkSpeed = 115200;

// Serves as the settings until the first load or save; the values match the defaults in
// PPPLoadConfig.
_tagPPPConfig gKept{1, 115200, "192.168.1.2", 0, 0};
// Set before the link thread starts and cleared by it when the link ends; the
// handle stays until PPPStopConnection has waited for the thread.
std::atomic<bool> gRunning{false};
HANDLE gLinkThread = nullptr;

DEVHANDLE Device(const char *operation) {
  const DEVHANDLE device = EtsTCPGetDeviceHandle(kDevice);
  if (!device)
    SetupErrorRecord(pppErrCode, pppErrMsg, 1, "%s: Device %s not found", operation, kDevice);
  return device;
}

void WriteNumber(const char *key, long value) {
  char text[16];
  std::snprintf(text, sizeof text, "%ld", value);
  write_private_profile_string("Serial", key, text, kHmiIni);
}

} // namespace

void PPPLoadConfig(_tagPPPConfig &cfg) {
  // A port outside 1 to 3 falls back to 1, so Port=7 gives 1.
  const UINT port = GetPrivateProfileIntA("Serial", "Port", 1, kHmiIni);
  cfg.port = static_cast<WORD>(port >= 1 && port <= 3 ? port : 1);
  cfg.baud = GetPrivateProfileIntA("Serial", "BaudRate", 115200, kHmiIni);
  GetPrivateProfileStringA("Serial", "IPAddress", "192.168.1.2", cfg.ip, sizeof cfg.ip, kHmiIni);
  cfg.ppp = GetPrivateProfileIntA("Serial", "PPP", 0, kHmiIni) != 0 ? 1 : 0;
  cfg.modem = GetPrivateProfileIntA("Serial", "Modem", 0, kHmiIni) != 0 ? 1 : 0;
  gKept = cfg;
}

void PPPSaveConfig(_tagPPPConfig &cfg) {
  WriteNumber("Port", cfg.port);
  WriteNumber("BaudRate", static_cast<long>(static_cast<int>(cfg.baud)));
  // One byte longer than the field, so that an address filling it completely still ends in a zero.
  char ip[sizeof cfg.ip + 1] = {};
  std::memcpy(ip, cfg.ip, sizeof cfg.ip);
  write_private_profile_string("Serial", "IPAddress", ip, kHmiIni);
  WriteNumber("PPP", static_cast<long>(cfg.ppp));
  WriteNumber("Modem", static_cast<long>(cfg.modem));
  gKept = cfg;
}

_tagPPPConfig *PPPGetConfig() {
  return &gKept;
}

int PPPConfigConnection(_tagPPPConfig &cfg) {
  static const char kOperation[] = "PPPConfigConnection";
  EtsSelectConsole(1);
  const DEVHANDLE device = Device(kOperation);
  if (!device)
    return 0;
  EtsTCPBringDeviceDown(device);
  EtsTCPDeviceCfg record{};
  // Starts from the device's present settings, so the fields not set below keep their values.
  EtsTCPGetDeviceCfg(device, &record);
  record.IoBase = cfg.port;
  record.Irq = 0;
  // The PPP link speed is fixed; cfg.baud plays no part here and goes to StartZModem instead.
  record.Speed = kLinkSpeed;
  record.LinkMode = cfg.modem ? kEtsPppModem : kEtsPppDirect;
  record.Reserved4 = 0;
  record.Enabled = 1;
  record.Reserved10 = 0;
  char ip[sizeof cfg.ip + 1] = {};
  std::memcpy(ip, cfg.ip, sizeof cfg.ip);
  record.IpAddress = winsock::inet_addr(ip);
  if (record.IpAddress == 0 || record.IpAddress == INADDR_NONE) {
    SetupErrorRecord(pppErrCode, pppErrMsg, 2, "%s: Address %s is invalid.", kOperation, ip);
    return 0;
  }
  record.SubnetMask = 0;
  const EtsTCPPppExtended *stack = EtsTCPGetDeviceExtendedInfo(device);
  if (!stack) {
    SetupErrorRecord(pppErrCode, pppErrMsg, 3, "%s: ETSTCPGetExtendedInfo error.", kOperation);
    return 0;
  }
  EtsTCPPppExtended extended = *stack;
  extended.Answer = 1;
  extended.CheckPeer = 1;
  extended.PeerCheck = PPPAlwaysTrue;
  std::memset(extended.UserName, 0, sizeof extended.UserName);
  std::memset(extended.Password, 0, sizeof extended.Password);
  extended.IdleSeconds = 0;
  if (!cfg.modem)
    extended.Script = pppDirectScript;
  if (EtsTCPConfigureDevice(device, &record, &extended) != 0) {
    SetupErrorRecord(pppErrCode, pppErrMsg, 4, "%s: Unable to configure device.", kOperation);
    return 0;
  }
  return 1;
}

DWORD PPPThread(LPVOID device) {
  EtsSelectConsole(1);
  EtsSetThreadDebugName(GetCurrentThread(), "PPPThread");
  // Comes back when the link has ended, which is why the flag is cleared only after it.
  EtsTCPBringDeviceUp(static_cast<DEVHANDLE>(reinterpret_cast<std::uintptr_t>(device)));
  gRunning = false;
  return 0;
}

int PPPStartConnection() {
  // A link that ended by itself has cleared gRunning but left its handle, so both are tested; the
  // stop closes that handle.
  if (gRunning || gLinkThread)
    PPPStopConnection();
  gRunning = false;
  EndZModem();
  if (gKept.ppp) {
    const DEVHANDLE device = Device("PPPStartConnection");
    if (!device)
      return 0;
    // Set before the thread exists: a link that ended at once would otherwise clear the flag first
    // and have it set again afterwards, for a thread already gone.
    gRunning = true;
    gLinkThread =
        CreateThread(nullptr, 0, PPPThread,
                     reinterpret_cast<LPVOID>(static_cast<std::uintptr_t>(device)), 0, nullptr);
    if (!gLinkThread) {
      gRunning = false;
      SetupErrorRecord(pppErrCode, pppErrMsg, 5, "%s: Unable to configure device.",
                       "PPPStartConnection");
      return 0;
    }
    return 1;
  }
  if (StartZModem(gKept.port, static_cast<int>(gKept.baud)) > 0)
    SetupErrorRecord(pppErrCode, pppErrMsg, 6, "Invalid port: COM%d", gKept.port);
  return 1;
}

int PPPStopConnection() {
  EtsSelectConsole(1);
  const DEVHANDLE device = Device("PPPStopConnection");
  if (!device)
    return 0;
  if (gLinkThread) {
    const EtsTCPDeviceInstance *instance = EtsTCPGetDeviceInstanceInfo(device);
    // Asks a live link to end; without the event the wait below would last until the link ended on
    // its own.
    if (gRunning && instance)
      SetEvent(instance->StopEvent);
    WaitForSingleObject(gLinkThread, INFINITE);
    CloseHandle(gLinkThread);
    gLinkThread = nullptr;
    // A link that ended by itself just as the stop was set leaves the event
    // set; the next link must not take it as its own stop.
    if (instance)
      ResetEvent(instance->StopEvent);
  }
  gRunning = false;
  EtsTCPBringDeviceDown(device);
  return 1;
}

const char *PPPGetLastErrorMsg() {
  return pppErrMsg;
}

int PPPAlwaysTrue() {
  return 1;
}
