#pragma once
// Small utilities of the settings pages: the busy pointer around slow work
// and the modal error box.

// on: the busy pointer, on a touch screen shown at the last touch position
// (kept fully on the screen); off: the normal pointer, hidden again on a
// touch screen.
void Wait(bool on);
// Shows text in the kit's modal message window titled "Error" with its OK
// button; returns when the operator has closed it (OK, Enter or Esc).
void DisplayError(const char *text);
