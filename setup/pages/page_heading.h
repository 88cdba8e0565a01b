#pragma once
// What the full-screen pages share at their top: the logo in the corner and
// the title beside it, and the face-and-text colouring of their controls.

#include "host/gui/peg.h"

// Colours a control's face and its text.
void Colour(PegThing *thing, COLORVAL face, COLORVAL text = BLACK);

struct PageHeading {
  PegIcon *logo;
  PegPrompt *title;
};

// Adds the logo and, beside it, `title` white on blue, two lines of `font`
// high, drawn with the prompt style `style`; the pages place the rest
// against them.
PageHeading AddPageHeading(PegThing *page, const char *title, WORD style, PegFont *font);
