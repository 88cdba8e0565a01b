#pragma once
// What the System Manager's main page reports: target, HMI runtime version,
// the protocol-driver plug-ins' versions, Ethernet, serial line, services and
// touch screen; and the helpers it is made with.

#include <string>

// The version text of a program file's kernel-settings section ([Quorvale]
// Version), at most length - 1 characters, always terminated; false when the
// file, the section or the line is missing or any read falls outside the
// file.
bool GetVersion(const char *path, char *buffer, int length);

// The serial port table from RTOS.INI: [Serial.UART] Ports entries of
// [Serial.COMn] IO; the panel has four ports, so at most four are kept.
void InitPortConfig();
// The COM number whose I/O base is io; -1 when none.
int GetPortNum(int io);

// The whole report, line by line as the page shows it.
std::string SystemReport();
