/*
 * Builds the shared page top, with the title's position derived from the logo, and drops scroll
 * buttons that a short text makes useless.
 */
#include "setup/pages/page_heading.h"

#include "setup/launcher/boot.h"

void Colour(PegThing *thing, COLORVAL face, COLORVAL text) {
  thing->SetColor(PCI_NORMAL, face);
  thing->SetColor(PCI_NTEXT, text);
}

PageHeading AddPageHeading(PegThing *page, const char *title, WORD style, PegFont *font) {
  auto *logo = new PegIcon(PegRect(3, 3, 113, 86), pLogoBitmap, 0, FF_NONE);
  page->Add(logo, false);
  // Leaves 5 pixels free at the right: a 640-pixel screen gives 634.
  const int right = PegThing::Screen()->GetXRes() - 1 - 5;
  auto *prompt = new PegPrompt(PegRect(logo->mReal.right + 5, 5, right, 5 + 2 * font->height),
                               title, 0, style, font);
  Colour(prompt, BLUE, WHITE);
  page->Add(prompt, false);
  return {logo, prompt};
}

void RemoveScrollButtonsIfAllShows(PegThing *page, const PegTextBox *text, BtnInfo &up,
                                   BtnInfo &down) {
  PegScrollInfo info{};
  text->GetVScrollInfo(&info);
  if (info.wMax > info.wVisible)
    return;
  // The row is cleared along with the button, so a later lookup in the table finds no deleted
  // object.
  for (BtnInfo *row : {&up, &down}) {
    page->Destroy(row->object);
    row->object = nullptr;
  }
}
