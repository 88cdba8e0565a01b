#pragma once
// The TCP/IP stack's start: its general settings, the one start of the
// socket layer once a device has an address, and whether a device is up.

void NetInit();
int NetStart();
bool IsNetworkActive();
int IsDeviceUp(const char *name);
