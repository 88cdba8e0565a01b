#pragma once
// The user-interface texts of the System Manager, looked up by number, one
// row of texts per language.

#include "host/kernel/win_types.h"

constexpr unsigned kStringCount = 50;

extern const char *const IDL_LANGUAGE_0_Table[kStringCount];
extern const char *const *const wbStringTable[];
// The current language; only language 0 exists.
extern UCHAR gbCurrentLanguage;

// The text with that id in the current language; "" for an id without text.
const char *LookupString(WORD id);
