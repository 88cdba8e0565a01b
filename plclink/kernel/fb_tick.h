#pragma once
// The kernel tick callbacks of the framework and the wait for its loop
// threads. The time bases and loop threads build on these.

// Every tick, in interrupt context: counts the tick and moves the soft timers.
int FbTickCallback();
// Every tick; acts on every 20th.
int FbSlowTickCallback();
// Returns once the loop threads have ended (after the run flag was cleared).
void FbLoopWaitEnded();
