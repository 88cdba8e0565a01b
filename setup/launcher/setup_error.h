#pragma once
// The last error of a set-up module (Ethernet, serial line): a code and a
// text formatted into the module's own store, cut to fit.

#include <cstddef>

#include "host/kernel/win_types.h"

constexpr std::size_t kSetupErrorTextSize = 256;

void SetupErrorRecord(DWORD &code, char (&text)[kSetupErrorTextSize], DWORD value,
                      const char *format, ...) __attribute__((format(printf, 4, 5)));
