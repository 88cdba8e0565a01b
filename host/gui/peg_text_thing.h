#pragma once
// PegTextThing: the text and font of objects that show a text (prompts,
// buttons, text boxes). Mixed into PegThing-derived classes. With copy the
// object keeps its own copy of the text; without, it keeps the caller's
// pointer, which must outlive it.

#include "host/gui/peg_font.h"

class PegTextThing {
public:
  explicit PegTextThing(const char *text = nullptr, bool copy = true,
                        const PegFont *font = nullptr);
  virtual ~PegTextThing();
  PegTextThing(const PegTextThing &) = delete;
  PegTextThing &operator=(const PegTextThing &) = delete;

  virtual void DataSet(const char *text);
  virtual const char *DataGet() const { return text_; }
  virtual void SetFont(const PegFont *font) { font_ = font ? font : &SysFont; }
  const PegFont *GetFont() const { return font_; }

private:
  void Release();

  char *text_ = nullptr;
  bool copy_;
  const PegFont *font_;
};
