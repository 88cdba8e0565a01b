#include "setup/launcher/stand_ins.h"

#include <cstring>

#include "host/gui/peg.h"
#include "setup/launcher/boot.h"

int ETHSetupAdapters() {
  return 0;
}
int ETHStopConnection() {
  return 1;
}
int ETHLoadConfig(_tagETHConfig &config) {
  config = {};
  return 1;
}
int ETHConfigConnection(const _tagETHConfig &) {
  return 0;
}
int ETHStartConnection() {
  return 0;
}
int NetInit() {
  return 1;
}
int NetStart() {
  return 0;
}
int PPPStopConnection() {
  return 1;
}
int PPPLoadConfig(_tagPPPConfig &config) {
  config = {};
  return 1;
}
int PPPConfigConnection(const _tagPPPConfig &) {
  return 0;
}
int PPPStartConnection() {
  return 0;
}
int RunFtpServer(bool) {
  return 0;
}
namespace {

bool gFtpRunning = false;
_tagPPPConfig gPPPConfig{};
int gEthDriverType = 0;

struct NetDevice {
  const char *name;
  bool present;
  DWORD address;
  bool up;
};
NetDevice gDevices[] = {{"ether0", false, 0, false}, {"ppp0", false, 0, false}};

NetDevice *FindDevice(const char *name) {
  for (NetDevice &device : gDevices)
    if (name && std::strcmp(device.name, name) == 0)
      return &device;
  return nullptr;
}

} // namespace

bool FtpRunning() {
  return gFtpRunning;
}
void EndFtpServer() {
  gFtpRunning = false;
}
const _tagPPPConfig &PPPGetConfig() {
  return gPPPConfig;
}
bool NetDeviceAddress(const char *name, DWORD *address) {
  const NetDevice *device = FindDevice(name);
  if (!device || !device->present)
    return false;
  if (address)
    *address = device->address;
  return true;
}
bool IsDeviceUp(const char *name) {
  const NetDevice *device = FindDevice(name);
  return device && device->present && device->up;
}
int GetEthDriverType() {
  return gEthDriverType;
}
const char *GetEthDriverString(int type) {
  static const char *const names[] = {"none", "RTL8029/NE2000", "RTL8129/RTL8139", "Intel 8255x",
                                      "3Com 3c509"};
  return type >= 0 && type < 5 ? names[type] : "unknown";
}
void setup::stand_in::SetFtpRunning(bool running) {
  gFtpRunning = running;
}
void setup::stand_in::SetPPPConfig(const _tagPPPConfig &config) {
  gPPPConfig = config;
}
void setup::stand_in::SetNetDevice(const char *name, bool present, DWORD address, bool up) {
  if (NetDevice *device = FindDevice(name))
    *device = {device->name, present, address, up};
}
void setup::stand_in::SetEthDriverType(int type) {
  gEthDriverType = type;
}

namespace {

constexpr DWORD kShift = 0x0010;

// Key values of the keys the pages act on, by scan code; printable keys
// give their character.
SHORT KeyValue(const _ETS_KEY_EVENT_RECORD &key) {
  const unsigned scan = key.wVirtualScanCode & 0x7F;
  if (scan >= 59 && scan <= 68)
    return static_cast<SHORT>(0x28A + (scan - 59)); // F1-F10
  switch (scan) {
  case 1:
    return 0x1B;
  case 14:
    return 0x08;
  case 15:
    return 0x09;
  case 28:
    return 0x0D;
  case 71:
    return 0x25A; // Home
  case 72:
    return 0x25E;
  case 73:
    return 0x25C; // PgUp
  case 75:
    return 0x260;
  case 77:
    return 0x261;
  case 80:
    return 0x25F;
  case 81:
    return 0x25D; // PgDn
  case 87:
    return 0x294;
  case 88:
    return 0x295;
  default:
    return static_cast<SHORT>(key.uChar & 0xFF);
  }
}

} // namespace

int HmiKeyboardHandler(void *record, unsigned long) {
  if (!record || !PegThing::MessageQueue()->Running())
    return ETS_CB_PASS_ON;
  _ETS_INPUT_RECORD input;
  std::memcpy(&input, record, sizeof input);
  TestRemotePolicy();
  PegMessage message(input.KeyEvent.bKeyDown ? PM_KEY : PM_KEY_RELEASE);
  message.data = KeyValue(input.KeyEvent);
  message.words[1] = input.KeyEvent.dwControlKeyState & kShift;
  if (message.data != 0)
    PegThing::MessageQueue()->Push(message);
  return 0;
}
