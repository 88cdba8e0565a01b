#pragma once
// The stand-ins of services not built yet note each call here, so that what
// calls them can be followed (names separated by blanks, oldest first).

void StandinCallNote(const char *name);
const char *StandinCalls();
void StandinCallsClear();
