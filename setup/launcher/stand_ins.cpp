#include "setup/launcher/stand_ins.h"

int RunFtpServer(bool) {
  return 0;
}
namespace {

bool gFtpRunning = false;

} // namespace

bool FtpRunning() {
  return gFtpRunning;
}
void EndFtpServer() {
  gFtpRunning = false;
}
void setup::stand_in::SetFtpRunning(bool running) {
  gFtpRunning = running;
}
