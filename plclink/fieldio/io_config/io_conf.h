#pragma once
// The four stores of downloaded I/O configuration records together.

#include <cstdint>

// Empties every store; the runtime start calls it before any boot load.
void IoConfInit();
// Takes the records of a downloaded I/O configuration: a "CommConf" record,
// or else a "ConfConf" record and a "CAN" record behind it.
void IoConfigLoad(const std::uint8_t *records, std::uint32_t length);
// Releases every store.
void IoConfReleaseAll();
