#pragma once
// Style words and status bits of kit objects.

#include "host/kernel/win_types.h"

// Style: frame (low nibble), text alignment, text and activation flags.
// Controls give the bits they do not use meanings of their own (a button
// takes 0x0002 as auto-repeat).
enum : WORD {
  FF_NONE = 0x0001,
  FF_THIN = 0x0002,
  FF_RAISED = 0x0004,
  FF_RECESSED = 0x0008,
  FF_MASK = 0x000F,
  BF_REPEAT = 0x0002,
  TJ_RIGHT = 0x0020,
  TJ_LEFT = 0x0040,
  TJ_CENTER = 0x0080,
  TJ_MASK = 0x00E0,
  TT_COPY = 0x2000,        // the object keeps its own copy of its text
  AF_TRANSPARENT = 0x4000, // the background is not painted
  AF_ENABLED = 0x8000,     // takes pointer and key input
};

// Bits of the style word that some controls read in their own way.
enum : WORD {
  EF_WRAP = 0x0400,     // text box, terminal: long lines wrap at blanks
  NS_TOPTABS = 0x0100,  // notebook: tabs above the pages
  NS_TEXTTABS = 0x0400, // notebook: the tabs show texts
  MW_OK = 0x0020,       // message window buttons
  MW_YES = 0x0040,
  MW_NO = 0x0080,
  MW_ABORT = 0x0100,
  MW_RETRY = 0x0200,
  MW_CANCEL = 0x0400,
};

// Scroll modes of text boxes: with WSM_AUTOSCROLL appended text is scrolled
// into view.
enum : UCHAR {
  WSM_NONE = 0,
  WSM_AUTOSCROLL = 2,
};

// Status bits.
enum : WORD {
  PSF_VISIBLE = 0x0001,
  PSF_CURRENT = 0x0002,    // in the input-focus chain
  PSF_SELECTABLE = 0x0004, // the pointer can select it
  PSF_MOVEABLE = 0x0008,
  PSF_SIZEABLE = 0x0010,
  PSF_ACCEPTS_FOCUS = 0x0040,
  PSF_DEFAULT = 0x0100, // the default button of its window
  PSF_TAB_STOP = 0x0400,
};

// Colour indices of an object.
enum : UCHAR {
  PCI_NORMAL = 0,   // background
  PCI_SELECTED = 1, // background while selected
  PCI_NTEXT = 2,    // text
  PCI_STEXT = 3,    // text while selected
  PCI_COUNT = 4,
};

// Pointer types of the screen.
enum : int {
  PPT_NORMAL = 0,
  PPT_BUSY = 7,
};
