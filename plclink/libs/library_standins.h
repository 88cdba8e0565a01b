#pragma once
// Library entries that downloaded programs may import but that are not built
// yet. Each answers 0 and notes that it was called. A library that lands
// takes its names out of this list and binds its own entries in the registry.

#include <cstddef>
#include <cstdint>

#include "plclink/libs/plc_types.h"

// clang-format off
// Entries with an integer, BOOL, address or no result, by library.
#define LIBRARY_STANDINS_INT(X) \
  X(CBUSUNI) X(CBHWDEF) X(CBUSINST) X(CBUSRUN) X(CBUSCMD) X(CBDEVINS) X(CBIDTDEF) X(CBDEVUNI) \
  X(CBCLRSDO) X(CBSRDPAR) X(CBSWRPAR) X(CBSDOSTA) X(CBGETPAR) X(CBUSSYNC) X(CBTXPDO) \
  X(CBTXPDOinit) X(CBTXPDOL) X(CBTXPDOLinit) X(CBRXPDO) X(CBRXPDOinit) X(CBRXPDOL) \
  X(CBRXPDOLinit) X(CBTXTELE) X(CBTXTELEinit) X(CBSTATE) X(CBSTATEinit) X(CBErrProtInit) \
  X(CBErrProtEventInfo) X(CBErrProtEventInfoinit)
// clang-format on

namespace standin {
#define LIBRARY_STANDIN_DECLARE_INT(name) PLC_ENTRY std::uint32_t Standin_##name();
LIBRARY_STANDINS_INT(LIBRARY_STANDIN_DECLARE_INT)
#undef LIBRARY_STANDIN_DECLARE_INT
} // namespace standin

// The name of the stand-in at `entry`, null when no stand-in lies there.
const char *LibraryStandinNameOf(std::uint32_t entry);

// Calls noted since the last clear, oldest first (only the latest 64 kept).
std::size_t LibraryStandinCalls();
const char *LibraryStandinCalled(std::size_t index);
void LibraryStandinCallsClear();
