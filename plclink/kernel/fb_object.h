#pragma once
// The object dictionary: numbered pointers to data that blocks publish.
// Handles are entry numbers 0..249. A handle-based access may name the
// expected index (or 0 for any).

#include <cstdint>

#include "plclink/kernel/fb_error.h"

// Code of the event written for a bad handle while the diagnostics flag is set.
constexpr std::uint16_t kFbEventBadObjectHandle = 0xF000;

FbError FbObjectAdd(std::uint16_t index, std::uint16_t size, std::uint32_t address,
                    std::uint16_t *handle);
FbError FbObjectFind(std::uint16_t index, std::uint32_t *address);
FbError FbObjectFindHandle(std::uint16_t index, std::uint16_t *handle);
FbError FbObjectReadByIndex(std::uint16_t index, void *out);
FbError FbObjectWriteByIndex(std::uint16_t index, const void *in);
FbError FbObjectRead(std::uint16_t handle, std::uint16_t index, void *out);
FbError FbObjectWrite(std::uint16_t handle, std::uint16_t index, const void *in);
FbError FbObjectDelete(std::uint16_t index);
// Frees the entry at handle when it still holds `index` (0: any index), so
// an owner that kept its handles deletes only its own entries even where
// indices repeat.
FbError FbObjectDeleteByHandle(std::uint16_t handle, std::uint16_t index);
FbError FbObjectGetInfo(std::uint16_t handle, std::uint16_t *index, void *data,
                        std::uint16_t *size);
FbError FbObjectSetBitsByIndex(std::uint16_t index, std::uint32_t mask);
FbError FbObjectClearBitsByIndex(std::uint16_t index, std::uint32_t mask);
FbError FbObjectSetBits(std::uint16_t handle, std::uint16_t index, std::uint32_t mask);
FbError FbObjectClearBits(std::uint16_t handle, std::uint16_t index, std::uint32_t mask);
