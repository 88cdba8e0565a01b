#include "setup/launcher/stand_ins.h"

#include <cstring>

#include "setup/launcher/boot.h"

int RunFtpServer(bool) {
  return 0;
}
namespace {

int gTouchX = 0, gTouchY = 0;
int gTouchType = 0, gTouchMode = 0;
bool gFtpRunning = false;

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
void setup::stand_in::SetTouch(int type, int mode) {
  gTouchType = type;
  gTouchMode = mode;
}
void setup::stand_in::SetFtpRunning(bool running) {
  gFtpRunning = running;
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
