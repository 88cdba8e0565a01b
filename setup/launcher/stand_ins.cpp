#include "setup/launcher/stand_ins.h"

#include <cstring>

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

int gTouchX = 0, gTouchY = 0;
int gTouchType = 0, gTouchMode = 0;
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

int ts_GetType() {
  return gTouchType;
}
int ts_GetMode() {
  return gTouchMode;
}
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
void setup::stand_in::SetTouch(int type, int mode) {
  gTouchType = type;
  gTouchMode = mode;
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

int GetTouchXPos() {
  return gTouchX;
}
int GetTouchYPos() {
  return gTouchY;
}
void setup::stand_in::SetTouchPosition(int x, int y) {
  gTouchX = x;
  gTouchY = y;
}
