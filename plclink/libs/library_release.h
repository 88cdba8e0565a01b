#pragma once
// What the PLC program holds of the system libraries outside its memories:
// sockets, serial ports and heap blocks. Released when the program starts
// afresh (its old tokens mean nothing to the new one) and when the soft PLC
// stops; closing the sockets also wakes a program blocked on one, so that
// the loop thread can end.

void SystemLibrariesRelease();
