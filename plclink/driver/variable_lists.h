#pragma once
// Variable lists: defined once by the HMI, read with one request pack whose
// parts are the list's read blocks. The pack functions and the TX thread
// reach a list only through these calls.

#include <cstdint>

#include "host/hmi/hmi_abi.h"

struct DriverPack;

std::int16_t DrvDefineList(VarListItem *items, std::uint16_t count, std::uint8_t listId);
std::uint16_t DrvStartListRead(std::uint8_t listId, RequestNotifier *notifier);

// TX thread: serves a queued list read, block by block.
void DrvServeListRead(std::uint8_t pack, std::uint8_t listId);

// Under DriverMutex, for a pack of a list read: store a block's values
// (negative when the part failed instead), record a failed block, hand out
// the values or the failed block's error values.
std::int16_t DrvListStorePart(std::uint8_t pack, const double *values, std::uint16_t count);
void DrvListErrorPart(std::uint8_t pack, const double *errorValues, std::uint16_t count);
std::int16_t DrvListGetValues(std::uint8_t pack, double *values, std::uint16_t max);
std::int16_t DrvListGetErrorValues(std::uint8_t pack, double *values, std::uint16_t max);
// The notifier of the list's last StartListRead (null when none).
RequestNotifier *DrvListNotifier(std::uint8_t listId);

// Open: every list undefined. Close: every list's storage freed.
void DrvListsReset();
void DrvListsFree();
