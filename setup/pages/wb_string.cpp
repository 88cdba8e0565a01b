/*
 * Keeps the page texts in one row per language and finds a text by language number first, then by
 * id.
 */
#include "setup/pages/wb_string.h"

// A text's id is its position, so 5 gives "Reboot"; inserting or reordering entries shifts the ids
// after them. "Settings" stands at both 4 and 13.
const char *const IDL_LANGUAGE_0_Table[kStringCount] = {
    "Loading...",
    "Dravelmonic System Manager",
    "Start",
    "Debug",
    "Settings",
    "Reboot",
    "Decr-Fast",
    "Decr-Slow",
    "Save",
    "Restore",
    "Incr-Fast",
    "Incr-Slow",
    "Brightness",
    "Settings",
    "Back",
    "Apply",
    "TCP/PPP",
    "SMS",
    "EMail",
    "HTTP",
    "IP Address",
    "Ethernet",
    "Serial",
    "Phone Numbers",
    "Active",
    "PIN",
    "Message Center",
    "E-Mail Address",
    "E-Mail Server",
    "Log Page",
    "Gateway",
    "Subnet Mask",
    "Modem",
    "Advanced",
    "Default",
    "Internet",
    "Misc",
    "Morvane",
    "Load Boot Project",
    "Modem Port",
    "FTP",
    "Calibration Page",
    ("Touch the following points from a position of normal use.\nYou will hear a beep after "
     "each touch."),
    "Account",
    "System Manager",
    "Soft PLC",
    "Debug Mode",
    "TCP/IP Port",
    "Remote Access",
    "Timeout",
};

const char *const *const wbStringTable[] = {IDL_LANGUAGE_0_Table};

UCHAR gbCurrentLanguage = 0;

const char *LookupString(WORD id) {
  // Counted from the table itself, so a new language row widens the check below without another
  // edit.
  constexpr unsigned kLanguages = sizeof wbStringTable / sizeof wbStringTable[0];
  // Both indexes are unsigned, so upper bounds suffice: id 49 is the last accepted, 50 gives "".
  if (id >= kStringCount || gbCurrentLanguage >= kLanguages)
    return "";
  return wbStringTable[gbCurrentLanguage][id];
}
