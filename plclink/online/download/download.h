#pragma once
// The completion of a streamed download (DownloadComplete in
// ../kernel/kernel_peers.h) and the binding of the names a program imports.

#include <cstdint>

#include "plclink/libs/plc_types.h"

// Binds the import list that starts 2 bytes behind the fixup list's end
// marker at `endMarker`, in the memory that holds the image at `codeBase`:
// each name's POU slot gets its library entry, or UnresolvedExternalStub and
// a place in the missing-name list. Returns the position behind the list,
// or 0 when the list runs past the end of that memory.
std::uint32_t LinkExternals(std::uint32_t codeBase, std::uint32_t endMarker);

// The position behind the import list that starts 2 bytes behind the fixup
// list's end marker, or 0 when the list does not end before `end`.
std::uint32_t ImportListEnd(std::uint32_t endMarker, std::uint32_t end);

// Stands in for every name that could not be bound.
extern "C" PLC_ENTRY void UnresolvedExternalStub();

// The names the last binding could not bind, NUL-terminated one after the
// other, as the download's answer carries them behind its status word (as
// many as fit there); their byte count, and how many names there were.
constexpr std::uint32_t kMissingNamesSize = 0x20000 - 2;
const char *MissingNames();
std::uint32_t MissingNamesLength();
std::uint32_t MissingNamesCount();
// Empties the list (a request whose completion binds nothing answers none).
void MissingNamesClear();
