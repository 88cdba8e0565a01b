#pragma once
// The four stores of downloaded I/O configuration records together.

// Empties every store; the runtime start calls it before any boot load.
void IoConfInit();
// Releases every store.
void IoConfReleaseAll();
