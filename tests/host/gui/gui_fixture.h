#pragma once
// A fixture that leaves the kit as it found it: no windows, nothing queued,
// no timers, and a black screen.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/gui/inspector.h"
#include "host/gui/peg.h"

class GuiTest : public ::testing::Test {
protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }

  static void Reset() {
    PegPresentationManager *pm = PegThing::Presentation();
    while (pm->First())
      pm->DestroyThing(pm->First());
    PegThing::MessageQueue()->Clear();
    pm->DispatchPending();
    Fill(PegThing::Screen()->Rect(), BLACK);
  }

  static void Fill(const PegRect &r, COLORVAL c) {
    PegScreen *s = PegThing::Screen();
    s->Invalidate(r);
    s->BeginDraw(nullptr);
    s->Rectangle(nullptr, r, PegColor(c, c, CF_FILL), 0);
    s->EndDraw(nullptr);
  }

  // The screen at (x0, y0) as rows of letters: one letter per palette index
  // as given by legend ("K" black, "W" white, ...), '?' for others.
  static std::vector<std::string> Grab(int x0, int y0, int w, int h) {
    std::vector<std::string> rows;
    for (int y = y0; y < y0 + h; ++y) {
      std::string row;
      for (int x = x0; x < x0 + w; ++x)
        row += Letter(PegThing::Screen()->GetPixel(x, y));
      rows.push_back(row);
    }
    return rows;
  }

  static char Letter(COLORVAL c) {
    switch (c) {
    case BLACK:
      return 'K';
    case WHITE:
      return 'W';
    case LIGHTGRAY:
      return 'L';
    case DARKGRAY:
      return 'D';
    case YELLOW:
      return 'Y';
    case BLUE:
      return 'B';
    case RED:
      return 'R';
    case GREEN:
      return 'G';
    default:
      return '?';
    }
  }
};
