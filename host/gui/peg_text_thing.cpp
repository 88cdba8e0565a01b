/*
 * Holds a text either as an owned copy or as a borrowed pointer, with copy_ deciding which one
 * Release may delete.
 */
#include "host/gui/peg_text_thing.h"

#include <cstring>

PegTextThing::PegTextThing(const char *text, bool copy, const PegFont *font)
    : copy_(copy), font_(font ? font : &SysFont) {
  DataSet(text);
}

PegTextThing::~PegTextThing() {
  Release();
}

void PegTextThing::Release() {
  if (copy_)
    delete[] text_;
  text_ = nullptr;
}

void PegTextThing::DataSet(const char *text) {
  if (text == text_)
    return;
  if (!copy_) {
    text_ = const_cast<char *>(text);
    return;
  }
  char *copy = nullptr;
  if (text) {
    std::size_t n = std::strlen(text);
    copy = new char[n + 1];
    std::memcpy(copy, text, n + 1);
  }
  // The old text goes only after copying, so text may point into it.
  Release();
  text_ = copy;
}
