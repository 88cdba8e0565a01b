#pragma once
// Small utilities of the settings pages: the busy pointer around slow work
// and the modal error box.

// on: the busy pointer, on a touch screen shown at the last touch position
// (kept fully on the screen); off: the normal pointer, hidden again on a
// touch screen.
void Wait(bool on);
// Shows text in a modal window titled "Error"; returns when the operator has
// closed it (Enter, Esc or a touch).
void DisplayError(const char *text);
