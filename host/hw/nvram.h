#pragma once
// The non-volatile memory window that keeps the PLC's retain data. It sits at
// the address the CAN board's PCI function gives in base address 5 (register
// 0x24) of the machine description's [PCI] section, else at 0xF9700000, and
// is backed by the file the description's [NVRAM] section names, mapped
// shared, so its contents survive a killed process. Without a file it is
// plain memory that lasts as long as the process.
//
// Every write into the window goes through NvWrite, every read through
// NvRead: under the user-mode emulator the address sanitizer cannot watch
// memory this high, so the window is never touched by instrumented code.
// Tests give NvWrite a byte budget to cut a write short, as a power failure
// would.

#include <cstddef>
#include <cstdint>

namespace host {

constexpr std::uint32_t kNvDefaultAddress = 0xF9700000u;
constexpr std::uint32_t kNvDefaultSize = 0x10000u;

// Where the window is (0 and 0 when it could not be mapped).
std::uint32_t NvAddress();
std::uint32_t NvSize();

// Copies size bytes to address, which must lie in the window with all of the
// range. Returns the bytes stored: 0 for a range outside the window, fewer
// than size when the budget runs out (the rest is lost, and so is everything
// written after it until the budget is lifted).
std::size_t NvWrite(std::uint32_t address, const void *data, std::size_t size);

// Copies size bytes from address in the window; false (nothing copied) for
// a range outside it.
bool NvRead(std::uint32_t address, void *data, std::size_t size);

// Lets only the next `bytes` bytes through (SIZE_MAX: no limit).
void NvSetWriteBudget(std::size_t bytes);

// Maps the window again from the current machine description (tests that
// load another description call it; the first use in a process maps it).
bool NvReload();

} // namespace host
