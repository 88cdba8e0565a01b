#pragma once
// A caller of the extension plug-ins' routines written in assembly, so that
// the calling convention is the one the HMI runtime uses and not whatever
// the compiler would do: the words pushed as given, the stack aligned to 16
// bytes plus 4 at the call, known values in EBX, ESI, EDI and EBP.

#include <cstdint>

struct ThunkResult {
  double st0;              // the double popped from ST(0), when one is expected
  std::uint32_t eax;       // EAX on return
  std::uint32_t preserved; // bits 0 to 3: EBX, ESI, EDI, EBP came back unchanged
  std::uint16_t swBefore;  // x87 status word before the call (exceptions cleared)
  std::uint16_t swAfter;   // and after it, once the double was popped
};
static_assert(sizeof(ThunkResult) == 20, "ThunkResult as the thunk writes it");

constexpr std::uint32_t kAllPreserved = 0xF;
constexpr unsigned kThunkMaxWords = 8;

extern "C" void ExtThunkCall(const void *routine, const std::uint32_t *words, std::uint32_t count,
                             std::uint32_t popsDouble, ThunkResult *result);

// The x87 stack top (TOP) of a status word, and its stack-fault flag.
inline unsigned X87Top(std::uint16_t status) {
  return (status >> 11) & 7u;
}
inline bool X87StackFault(std::uint16_t status) {
  return (status & 0x40u) != 0;
}
