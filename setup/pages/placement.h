#pragma once
// Placing controls against a reference rectangle or a point, the size kept.
// Flags: low nibble horizontal (1 left, 2 right, 3 centre), high nibble
// vertical (0x10 top, 0x20 bottom, 0x30 middle); 0 keeps that coordinate.

#include "host/gui/peg.h"

// Lines an edge of obj up with the same edge of ref, moved by dx or dy;
// centring ignores them.
void Align(PegThing *obj, WORD flags, const PegRect &ref, int dx, int dy);
// Puts that edge (or, centring, the middle) of obj at x or y.
void Align(PegThing *obj, WORD flags, short x, short y);
// Puts obj outside ref: 1 left of it, 2 right of it, 0x10 above, 0x20 below,
// with a gap of dx or dy pixels.
void Attach(PegThing *obj, WORD flags, const PegRect &ref, WORD dx, WORD dy);
