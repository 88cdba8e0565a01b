#pragma once
// PegMarkButton: what check boxes and radio buttons share: a button without
// a face that shows a mark (drawn by the derived class) and a text beside
// it, and keeps whether it is selected.

#include "host/gui/peg_button.h"
#include "host/gui/peg_text_thing.h"

class PegMarkButton : public PegButton, public PegTextThing {
public:
  void Draw() override;
  void InitClient() override;
  bool IsSelected() const { return selected_; }

protected:
  PegMarkButton(const PegRect &rect, const char *text, WORD id, WORD style, const PegFont *font,
                WORD signals);
  // Draws the mark into box (a square) in ink, with the selection shown.
  virtual void DrawMark(const PegRect &box, COLORVAL ink) = 0;
  // The mark's background: white, grey while pressed.
  COLORVAL MarkFill() const { return IsPressed() ? LIGHTGRAY : WHITE; }

  bool selected_ = false;
};
