/*
 * Answers the touch queries from file-local variables that start at zero and change only through
 * the two setters; type and mode are set apart from the position.
 */
#include "setup/launcher/stand_ins.h"

#include <cstring>

#include "setup/launcher/boot.h"

namespace {

int gTouchX = 0, gTouchY = 0;
int gTouchType = 0, gTouchMode = 0;

} // namespace

int ts_GetType() {
  return gTouchType;
}
int ts_GetMode() {
  return gTouchMode;
}
void setup::stand_in::SetTouch(int type, int mode) {
  gTouchType = type;
  gTouchMode = mode;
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
