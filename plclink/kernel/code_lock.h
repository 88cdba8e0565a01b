#pragma once
// The code lock: one reader/writer lock over the PLC program's code, its POU
// tables and the program memories.
//
// - Every change of them (stream start, download completion, online-change
//   switch, reset, resize, freeing or moving data memory) holds it
//   exclusively. Only the loop thread changes the program, and it never needs
//   the shared side while it runs the program.
// - Readers that touch PLC memory or call PLC code from another thread (the
//   driver's TX thread around each transfer, the task runners around their
//   calls) hold it shared.
// - Lock order: the code lock comes before the host's interrupt lock, never
//   after. A reader in interrupt context may only try it.
//
// The exclusive side nests on its thread, and a thread that holds it passes
// the shared side too. Shared holds nest on one thread. A waiting writer
// keeps new readers out, so a reader that takes the lock in a loop cannot
// starve a download.

class CodeLockWriter {
public:
  CodeLockWriter();
  ~CodeLockWriter();
  CodeLockWriter(const CodeLockWriter &) = delete;
  CodeLockWriter &operator=(const CodeLockWriter &) = delete;
};

class CodeLockReader {
public:
  CodeLockReader();
  ~CodeLockReader();
  CodeLockReader(const CodeLockReader &) = delete;
  CodeLockReader &operator=(const CodeLockReader &) = delete;
};

// Shared hold for callers that must not wait (interrupt context): owns() is
// false when a change holds or awaits the lock.
class CodeLockTryReader {
public:
  CodeLockTryReader();
  ~CodeLockTryReader();
  CodeLockTryReader(const CodeLockTryReader &) = delete;
  CodeLockTryReader &operator=(const CodeLockTryReader &) = delete;
  bool owns() const { return owns_; }

private:
  bool owns_;
};

// Whether the calling thread holds the lock exclusively.
bool CodeLockHeldExclusive();
// Whether the calling thread holds the lock on either side.
bool CodeLockHeld();
