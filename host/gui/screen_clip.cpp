// Where an object may paint: its rectangle inside its parents' client
// areas, less what its siblings and its ancestors' siblings above it cover.

#include "host/gui/peg_presentation_manager.h"
#include "host/gui/peg_screen.h"
#include "host/gui/peg_thing.h"
#include "host/gui/screen_state.h"

namespace {

// Appends the parts of r outside hole.
void Subtract(const PegRect &r, const PegRect &hole, std::vector<PegRect> &out) {
  PegRect cut = r & hole;
  if (cut.IsEmpty()) {
    out.push_back(r);
    return;
  }
  if (r.top < cut.top)
    out.emplace_back(r.left, r.top, r.right, cut.top - 1);
  if (cut.bottom < r.bottom)
    out.emplace_back(r.left, cut.bottom + 1, r.right, r.bottom);
  if (r.left < cut.left)
    out.emplace_back(r.left, cut.top, cut.left - 1, cut.bottom);
  if (cut.right < r.right)
    out.emplace_back(cut.right + 1, cut.top, r.right, cut.bottom);
}

} // namespace

std::vector<PegRect> PegScreen::ClipList(PegThing *caller) const {
  PegRect area = Rect() & host::gui::ThreadInvalidArea();
  std::vector<PegRect> clip;
  if (area.IsEmpty())
    return clip;
  if (!caller) {
    clip.push_back(area);
    return clip;
  }
  if (!caller->IsVisible())
    return clip;
  area &= caller->mReal;
  std::vector<PegRect> covers;
  const PegThing *t = caller;
  while (t->Parent()) {
    const PegThing *p = t->Parent();
    area &= p->Parent() ? p->mClient : p->mReal;
    for (const PegThing *s = p->First(); s && s != t; s = s->Next())
      if (s->IsVisible())
        covers.push_back(s->mReal);
    t = p;
  }
  // Objects outside the presentation manager's tree are not on the screen.
  if (t != PegThing::Presentation() || area.IsEmpty())
    return clip;
  clip.push_back(area);
  for (const PegRect &hole : covers) {
    std::vector<PegRect> rest;
    for (const PegRect &r : clip)
      Subtract(r, hole, rest);
    clip.swap(rest);
    if (clip.empty())
      break;
  }
  return clip;
}
