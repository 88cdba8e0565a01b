#pragma once
// What the full-screen pages share at their top: the logo in the corner and
// the title beside it, and the face-and-text colouring of their controls.

#include "host/gui/peg.h"
#include "setup/pages/btn_info.h"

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

// When `text` shows all its lines, the page's scroll buttons (the rows `up`
// and `down` of its control table) go, and the table forgets them.
void RemoveScrollButtonsIfAllShows(PegThing *page, const PegTextBox *text, BtnInfo &up,
                                   BtnInfo &down);
