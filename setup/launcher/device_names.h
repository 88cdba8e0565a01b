#pragma once
// The names the panel's disk keeps for its devices: CON, PRN, AUX, NUL,
// CLOCK$, COM1 to COM9 and LPT1 to LPT9, without regard to case and with any
// extension ("NUL.TXT" is the device too). A file can never carry one, so
// whatever would create a file checks its name here first.

// True when any name of the path ("D:\LOGS\COM1.LOG", "nul") is a device.
bool NamesDosDevice(const char *path);
