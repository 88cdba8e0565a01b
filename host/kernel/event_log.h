#pragma once
// The kernel's event log in memory. Each entry is a run of 32-bit words:
// time, thread id, a reserved word, the event code, the count n of
// parameter words and the n words. This platform logs no events of its own
// (the log stays empty and the formatter has no text for any event); tests
// add entries through AddKernelLogEntry.

#include <cstdint>
#include <vector>

#include "host/kernel/win_types.h"

extern "C" {
// Switches logging on (non-zero) or off and gives the previous state.
// Logging is on when the process starts.
int EtsEnableLog(int on);
// The first entry for null, else the one after entry; null at the end. An
// entry stays valid until the log is cleared.
const DWORD *EtsEnumLogEntries(const DWORD *entry);
// Writes the text of a system event into buffer (size bytes, terminated);
// gives its length. The text is always empty here.
int EtsFormatLogEvent(const DWORD *entry, char *buffer, int size);
}

namespace host {

// Adds an entry (dropped while logging is off) with the reserved word 0.
void AddKernelLogEntry(DWORD time, DWORD threadId, DWORD code, const std::vector<DWORD> &params);
// Empties the log and switches logging on.
void ResetKernelLog();

} // namespace host
