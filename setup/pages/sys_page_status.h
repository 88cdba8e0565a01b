#pragma once
// The main page's activity icons, switched from other threads (serial file
// transfer, FTP server) under csSysPage; nothing while no main page exists.

void UpdateSerialStatus(bool on);
void UpdateEthernetStatus(bool on);
