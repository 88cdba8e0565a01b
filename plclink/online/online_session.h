#pragma once
// The online state the services share: the flags the PLC cycle reads, the
// login password and the session of each link, and the buffers of the
// extended service groups.

#include <cstdint>

#include "plclink/kernel/plc_state.h"
#include "plclink/online/links/online_buffers.h"
#include "plclink/online/variables/var_lists.h"

// Lets the next breakpoint hit pass unless it is a permanent breakpoint
// (kept with the breakpoints, which the kernel alone links too).
extern std::uint8_t StepFlag;

constexpr std::uint32_t kLoginPasswordSize = 32;
// A password holds at most 31 bytes, as the programming system sends it with
// a NUL in the same buffer.
constexpr std::uint32_t kLoginPasswordMax = kLoginPasswordSize - 1;
struct LoginPasswordState {
  std::uint32_t length;
  std::uint8_t bytes[kLoginPasswordSize];
};
extern LoginPasswordState LoginPassword;

constexpr std::uint32_t kExtForceSize = 500;
struct ExtBufferHead {
  std::uint8_t *data;
  // The bytes of the stored request.
  std::uint32_t length;
  std::uint8_t active;
  std::uint8_t second;
};
extern ExtBufferHead ExtReadBuffer;
extern ExtBufferHead ExtForceBuffer;

// Clears the online state and reads PASSWORD.TXT from the working directory.
void OnlineSessionInit();
// Allocates the buffers of the extended groups and the trace's control
// block once.
void OnlineBuffersInit();

// With a password set, a link serves nothing but login and logout until a
// login on it succeeds; the session lasts until logout, silence or a lost
// connection.
bool OnlineSessionOpen(OnlineLink link);
void OnlineSessionBegin(OnlineLink link);
// Whether `password` (length bytes) is the login password.
bool LoginPasswordMatches(const std::uint8_t *password, std::uint32_t length);
