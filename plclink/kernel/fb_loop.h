#pragma once
// The framework's two threads: the loop thread "Morvane loop" runs time
// base 0 back to back, the motion thread "Task Motion" runs the motion task
// every millisecond. Both run while the system's run flag is set.

#include "plclink/kernel/fb_error.h"
#include "plclink/kernel/fb_system.h"

// Sets the run flag and starts both threads; the hook (may be null) is
// called by the loop thread on every pass. kFbThreadFailed when a thread
// cannot be started; nothing is left running then. A call while the threads
// run changes nothing.
FbError FbLoopStart(FbLoopHookFunction hook);
// Clears the run flag; the threads end at their next pass.
FbError FbLoopStop();
// True while the loop threads are meant to run. Loops that wait inside a
// pass (a PLC halted at a breakpoint) end their wait when this turns false.
bool FbLoopRunning();
// True once the run flag of an existing system was cleared: the loop thread
// is to end, and no wait inside its pass may outlast that.
bool FbLoopStopping();
// Clears the run flag and returns once both threads have ended.
void FbLoopWaitEnded();
