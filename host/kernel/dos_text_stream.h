#pragma once
// A text-mode stream over a host descriptor, as the panel's run-time opens
// files without "b": CR LF reads as LF, LF is written as CR LF.

#include <cstdio>

namespace host::dos {

// Takes over the descriptor (closed with the stream, or at once on failure).
// mode is the host mode text ("r", "w+", "a", ...).
FILE *OpenTextStream(int descriptor, const char *mode);

} // namespace host::dos
