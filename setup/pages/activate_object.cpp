/*
 * Turns a key into a queued pointer message: the table search picks a row and hands its control to
 * the single-object overload.
 */
#include "setup/pages/activate_object.h"

bool ActivateObject(PegThing *obj, bool down) {
  if (!obj || !obj->IsVisible())
    return false;
  PegMessage message(down ? PM_LBUTTONDOWN : PM_LBUTTONUP, obj);
  message.point = PegPoint(obj->mClient.left + 1, obj->mClient.top + 1);
  PegThing::MessageQueue()->Push(message);
  return true;
}

bool ActivateObject(BtnInfo *rows, int count, WORD key, bool shift, bool down) {
  for (int i = 0; i < count; ++i) {
    if (rows[i].keyCode != key || (rows[i].shift != 0) != shift)
      continue;
    // Rows may share a key, so a hidden control does not end the search.
    if (ActivateObject(rows[i].object, down))
      return true;
  }
  return false;
}
