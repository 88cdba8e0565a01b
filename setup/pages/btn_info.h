#pragma once
// One row of a page's control table: the control's object id, its label, the
// key that activates it and how that key is named in the hint. Pages keep
// their rows in static storage; `object` is filled when the control is
// created and is stale once its page is gone.

#include "host/gui/peg.h"

struct BtnInfo {
  WORD id;
  const char *text;
  const char *keyName;
  WORD keyCode;
  UCHAR shift;
  PegThing *object;
};

// Layout styles of SysPageButton and SysPageEdit: hint then label on one
// line, label then hint, hint above label, label above hint.
enum : WORD {
  kHintFirst = 1,
  kLabelFirst = 2,
  kHintAbove = 16,
  kLabelAbove = 32,
};
