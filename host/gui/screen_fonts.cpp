// Fonts and text metrics of the screen.

#include <algorithm>
#include <cstring>

#include "host/gui/peg_screen.h"

namespace host::gui {

// The first page in the chain that covers c wins, with both range ends included. Pages lacking
// offsets or data are passed over, and null means no glyph.
const PegFont *FontPageFor(const PegFont *font, unsigned c) {
  // Pages are few; the bound only guards against a record chained to itself.
  for (int hops = 0; font && hops < 16; font = font->next, ++hops)
    if (c >= font->firstChar && c <= font->lastChar && font->offsets && font->data)
      return font;
  return nullptr;
}

namespace {

int GlyphWidth(const PegFont *font, unsigned c) {
  const PegFont *page = FontPageFor(font, c);
  if (!page)
    return 0;
  // The offset table needs one entry beyond lastChar, because a glyph's width is the distance to
  // the next offset.
  return page->offsets[c - page->firstChar + 1] - page->offsets[c - page->firstChar];
}

} // namespace

} // namespace host::gui

int PegScreen::TextWidth(const char *text, const PegFont *font, int count) const {
  if (!text)
    return 0;
  if (!font)
    font = &SysFont;
  int width = 0;
  for (int i = 0; text[i] && (count < 0 || i < count); ++i)
    width += host::gui::GlyphWidth(font, static_cast<unsigned char>(text[i]));
  return width;
}

int PegScreen::TextHeight(const char *, const PegFont *font) const {
  return (font ? font : &SysFont)->height;
}

// A trailing newline adds no line: "a\n" counts one line and "a\n\nb" three. Null or empty text
// gives zero for both results, and either output pointer may be null.
void PegScreen::MeasureLines(const char *text, const PegFont *font, int *widest, int *lines) const {
  int w = 0, n = 0;
  while (text && *text) {
    const char *end = std::strchr(text, '\n');
    int length = end ? static_cast<int>(end - text) : static_cast<int>(std::strlen(text));
    w = std::max(w, TextWidth(text, font, length));
    ++n;
    text = end ? end + 1 : text + length;
  }
  if (widest)
    *widest = w;
  if (lines)
    *lines = n;
}

PegFont *PegScreen::MakeFont(int height, bool, bool) {
  // Built-in faces, by line height.
  const PegFont *faces[] = {&SysFont, &host::gui::Face7x14, &host::gui::Face9x15,
                            &host::gui::Face9x18};
  // The last listed face that is not too tall wins, so the order of the list matters; SysFont
  // remains when none fits.
  const PegFont *face = faces[0];
  for (const PegFont *f : faces)
    if (f->height <= height)
      face = f;
  int rows = std::max<int>(height, face->height);
  // The height field is a single byte, so taller fonts are refused before anything is allocated.
  if (rows > 255)
    return nullptr;
  std::size_t faceBytes = static_cast<std::size_t>(face->bytesPerLine) * face->height;
  // Zero-filled, so the rows added below the face's own bitmap stay blank.
  auto *data = new UCHAR[static_cast<std::size_t>(face->bytesPerLine) * rows]();
  std::memcpy(data, face->data, faceBytes);
  auto *font = new PegFont(*face);
  font->data = data;
  font->height = static_cast<UCHAR>(rows);
  // Extra rows all go to the descent and the baseline stays put: ascent 12 stretched to 20 rows
  // gives descent 8.
  font->descent = static_cast<UCHAR>(rows - face->ascent);
  font->next = nullptr;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  madeFonts_.push_back(font);
  return font;
}

void PegScreen::DeleteFont(PegFont *font) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // Only fonts recorded by MakeFont are freed, so a built-in face, null or a font already deleted
  // is ignored. The glyph data is the font's own, but the offsets are shared with the built-in
  // face and must not be freed.
  auto it = std::find(madeFonts_.begin(), madeFonts_.end(), font);
  if (it == madeFonts_.end())
    return;
  madeFonts_.erase(it);
  delete[] font->data;
  delete font;
}
