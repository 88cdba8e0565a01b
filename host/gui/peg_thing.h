#pragma once
// PegThing: the base of every object of the kit. An object has an id, a
// style word, status bits, an outer rectangle (mReal) and a client
// rectangle inside its frame (mClient), both in screen coordinates,
// colours, a signal mask and children. Its parent owns it: deleting an
// object deletes its children. Children are kept topmost first.
//
// Constructing an object touches nothing but the object, so objects may
// exist before the kit runs (a program's global objects).

#include "host/gui/peg_color.h"
#include "host/gui/peg_message.h"
#include "host/gui/peg_rect.h"
#include "host/gui/peg_styles.h"

class PegScreen;
class PegPresentationManager;
class PegMessageQueue;

class PegThing {
public:
  explicit PegThing(const PegRect &rect, WORD id = 0, WORD style = FF_NONE);
  explicit PegThing(WORD id = 0, WORD style = FF_NONE);
  virtual ~PegThing();
  PegThing(const PegThing &) = delete;
  PegThing &operator=(const PegThing &) = delete;

  // Handles one message; the default keeps the visibility and focus bits,
  // passes key and pointer-button messages on to the parent and ignores
  // everything else. Returns 0 unless a handler has a result to give.
  virtual int Message(const PegMessage &message);
  // Draws the frame, the background and the children.
  virtual void Draw();
  // Moves and sizes the object; the children move with its top left corner.
  virtual void Resize(const PegRect &rect);
  // Adds a child on top of the others; when this object is on the screen,
  // the child is shown and, with draw, drawn at once.
  virtual void Add(PegThing *what, bool draw = true);
  // Takes a child out; with draw the uncovered area is redrawn. Returns
  // what, or null when it is not a child.
  virtual PegThing *Remove(PegThing *what, bool draw = true);
  // The client area: mReal less the frame of the style.
  virtual void InitClient();

  // Removes what (from whatever holds it) and deletes it; inside a message
  // handler the deletion waits until the handler has returned.
  void Destroy(PegThing *what);

  WORD Id() const { return id_; }
  void SetId(WORD id) { id_ = id; }
  WORD Style() const { return style_; }
  virtual void SetStyle(WORD style) { style_ = style; }
  WORD GetStatus() const { return status_; }
  bool StatusIs(WORD bits) const { return (status_ & bits) != 0; }
  void AddStatus(WORD bits) { status_ = static_cast<WORD>(status_ | bits); }
  void RemoveStatus(WORD bits) { status_ = static_cast<WORD>(status_ & ~bits); }
  bool IsVisible() const { return StatusIs(PSF_VISIBLE); }

  PegThing *Parent() const { return parent_; }
  PegThing *First() const { return first_; }
  PegThing *Next() const { return next_; }
  // The child below which nothing lies (drawn first).
  PegThing *Last() const { return last_; }
  PegThing *Previous() const { return prev_; }
  bool IsAncestorOf(const PegThing *other) const;

  COLORVAL GetColor(UCHAR index) const {
    return index < PCI_COUNT ? colors_[index] : COLORVAL{BLACK};
  }
  void SetColor(UCHAR index, COLORVAL color) {
    if (index < PCI_COUNT)
      colors_[index] = color;
  }

  // Signal n goes to the parent as FIRST_SIGNAL + 16 * id + n when bit n of
  // the mask is set and the object has an id.
  WORD GetSignals() const { return signals_; }
  void SetSignals(WORD mask) { signals_ = mask; }
  void SetSignals(WORD mask, bool add) {
    signals_ = add ? static_cast<WORD>(signals_ | mask) : mask;
  }
  bool CheckSendSignal(WORD signal);

  // Kit timers: the first PM_TIMER after count kit ticks, then every reset
  // ticks (0: once). One timer per id and object; setting it again restarts
  // it. KillTimer(0) stops all timers of the object.
  void SetTimer(WORD id, LONG count, LONG reset);
  void KillTimer(WORD id);

  // Drawing helpers for Draw overrides.
  void Invalidate() { Invalidate(mReal); }
  void Invalidate(const PegRect &rect);
  void BeginDraw();
  void EndDraw();
  // Draws the frame of the style and fills the inside with the colour
  // (unless the style has AF_TRANSPARENT).
  void StandardBorder(COLORVAL fill);
  void DrawChildren();

  // Pointer capture: pointer messages go to the capturing object while it
  // holds the capture.
  void CapturePointer();
  void ReleasePointer();

  static PegScreen *Screen();
  static PegPresentationManager *Presentation();
  static PegMessageQueue *MessageQueue();

  PegRect mReal;
  PegRect mClient;

protected:
  bool root_ = false; // the presentation manager

private:
  friend class PegPresentationManager;
  void Link(PegThing *what);
  void Unlink(PegThing *what);

  WORD id_;
  WORD style_;
  WORD status_ = PSF_SELECTABLE | PSF_ACCEPTS_FOCUS;
  WORD signals_ = 0;
  COLORVAL colors_[PCI_COUNT] = {LIGHTGRAY, BLUE, BLACK, WHITE};
  PegThing *parent_ = nullptr;
  PegThing *first_ = nullptr;
  PegThing *last_ = nullptr;
  PegThing *next_ = nullptr;
  PegThing *prev_ = nullptr;
};

// The kit's ticks per second (the unit of SetTimer counts).
int _peg_OneSecond();
