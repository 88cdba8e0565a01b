#pragma once
// The file-transfer server: one thread, "ZModem", serving one exchange after
// the other on a COM port until it is told to stop.

// 0 started; 1 the port cannot be opened; 2 speed or line control refused;
// 3 no thread. A failed start leaves the port closed.
int StartZModem(int port, int baud);
// Stops the server and waits for its thread: reads return at once once the
// stop is requested, so this takes no longer than the step in progress.
void EndZModem();
// One exchange, from the panel's ZRINIT to its end: the peer's files,
// commands and closing handshake. The thread runs it after each ZRQINIT.
void ZModemExchange();
// Closes the port, restoring its settings.
void Cleanup();
