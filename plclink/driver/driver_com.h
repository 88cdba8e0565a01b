#pragma once
// The serial resources of the driver's COM layer.

#include <cstdint>

// Closes the COM port and its mutex when open: 0, -1 when the port handle
// fails to close, -2 when the mutex fails to close.
std::int16_t DrvComClose();
