#pragma once
// The online change: a new image was relocated into the backup memory and
// its POUs entered in the POU table; the POUs the download did not replace
// still lie in the code memory. One of them is copied behind the new code
// per PLC cycle; then the table switches in one step and the two memories
// exchange roles.

#include <cstdint>

// Whether a new image may be streamed into the backup memory: no online
// change is running and no valid POU lies there (after a failed change the
// program still runs partly from it).
bool OnlineChangeAllowed();
// Starts the change; the old POUs go to `target` (in the backup memory,
// right behind the new code) and on.
void OnlineChangeBegin(std::uint32_t target);
// One step per PLC cycle while the change runs.
void OnlineChangeStep();
// A code word written into an old POU that was already copied goes into
// its copy too, so breakpoints set or removed during the change are what
// the code holds after the switch.
void OnlineChangeCopyWord(std::uint16_t pou, std::uint32_t offset, std::uint16_t word);
// A loaded program is consistent now.
void CodeStateCommit();
// Whether the background copy of the code into the backup memory is on
// (never in this system).
bool CodeBackupCopyEnabled();
// Moves the POUs of the code memory to the backup memory's addresses and
// exchanges the memories (the code was copied there before).
void CodeAreasSwap();
