#pragma once
// The PLC kernel as the PLC block runs it: the start of the kernel, one PLC
// cycle, the idle step of the halted loop, the breakpoint trap and the hook
// after every online service.

#include <cstdint>

namespace host {
struct TrapFrame;
}

// Kernel start: online buffers, target settings and last error, links,
// debugging, trace, memories, tasks, I/O configuration, events, project
// information and symbols. No program is loaded afterwards (Stop). The
// calling thread becomes the PLC thread, the one that may halt at a stop
// place.
void PlcInit();
// One PLC cycle: events, forcing, the links, one online-change step and,
// unless stopped, the program's cycle with everything around it.
void PlcCycle();
// 10 ms of rest for the halted loop; saves the retain segment on every 100th
// call in retain mode 2.
void PlcIdleStep();
// Gives the calling thread the alternate signal stack that every thread
// running PLC code needs for the breakpoint trap (once per thread).
void PlcSignalStackEnsure();
// Hands every breakpoint word hit in PLC code on the thread that ran PlcInit
// to the capture points; on any other thread the code resumes behind the
// word.
void BreakpointTrap(host::TrapFrame *frame, void *context);
// After every online service: downloads (0x80, 100), reset (19) and online
// change (34) publish the segments again; service 6 answers 10.
std::uint32_t OnlineServicePostHook(const std::uint8_t *request, std::uint32_t length);

// The breakpoint trap for the PLC block's lifetime; removing it puts the
// handler found at installation back.
bool PlcTrapInstall();
void PlcTrapRemove();
