/*
 * Holds the login state of the links and sets up the buffers of the extended groups.
 * OnlineSessionInit resets everything and takes the password from PASSWORD.TXT; the file is not
 * read again until the next init. A login compares its bytes through LoginPasswordMatches and then
 * marks its link in SessionOf, which the dispatcher asks about through OnlineSessionOpen before it
 * serves a request. With no password set, that question is answered yes for both links and the
 * marks do not matter.
 */
#include "plclink/online/online_session.h"

#include <cstring>
#include <new>

#include "host/kernel/win32_files.h"
#include "plclink/online/link_kernel.h"
#include "plclink/online/online_dispatch.h"
#include "plclink/online/online_peers.h"
#include "plclink/online/trace/trace.h"

LoginPasswordState LoginPassword;
ExtBufferHead ExtReadBuffer;

namespace {

// Indexed by the OnlineLink value itself; the functions below check it against kLinkB first.
bool SessionOf[3];

// Owns one read handle and closes it on every return path. A failed open is kept as
// INVALID_HANDLE_VALUE, which makes Read fail and the destructor do nothing. Copying is deleted
// because two owners would close the same handle.
class OpenFile {
public:
  explicit OpenFile(const char *name)
      : handle_(CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~OpenFile() {
    if (handle_ != INVALID_HANDLE_VALUE)
      CloseHandle(handle_);
  }
  OpenFile(const OpenFile &) = delete;
  OpenFile &operator=(const OpenFile &) = delete;
  // ReadFile also succeeds when the file ends early, so the byte count must match too. Each call
  // goes on where the last one stopped.
  bool Read(void *buffer, std::uint32_t size) {
    DWORD done = 0;
    return handle_ != INVALID_HANDLE_VALUE && ReadFile(handle_, buffer, size, &done, nullptr) &&
           done == size;
  }

private:
  HANDLE handle_;
};

void PasswordLoad() {
  OpenFile file("PASSWORD.TXT");
  std::uint8_t head[4];
  if (!file.Read(head, sizeof head))
    return;
  // Little-endian: bytes 5, 0, 0, 0 give 5. The top byte is cast before its shift so that it
  // cannot run into the sign bit of an int.
  std::uint32_t length = static_cast<std::uint32_t>(head[0] | head[1] << 8 | head[2] << 16) |
                         static_cast<std::uint32_t>(head[3]) << 24;
  if (length == 0)
    return;
  // A file that cannot be taken whole still sets a password, one that no
  // login matches: a damaged file must not open the PLC to everyone.
  LoginPassword.length = length;
  // The length is tested first, so an oversized one never reaches the read into the 32-byte array.
  if (length > kLoginPasswordMax || !file.Read(LoginPassword.bytes, length)) {
    ConsolePrint("PASSWORD.TXT unusable: every login is refused\n");
    // 32 is one above kLoginPasswordMax, so LoginPasswordMatches refuses every length: others
    // differ from it, and 32 itself is too long.
    LoginPassword.length = kLoginPasswordSize;
  }
}

} // namespace

void OnlineSessionInit() {
  AnswerPending = 0;
  TransferFileClose();
  VarListsClear();
  SingleCycleFlag = 0;
  StepFlag = 0;
  // The buffers themselves stay: they are allocated once for the process.
  ExtReadBuffer.active = ExtReadBuffer.second = 0;
  ExtForceBuffer.active = ExtForceBuffer.second = 0;
  // Must precede PasswordLoad, which returns without touching LoginPassword when it finds no
  // password; an old one would otherwise stay in force.
  LoginPassword = LoginPasswordState{};
  for (bool &open : SessionOf)
    open = false;
  PasswordLoad();
}

// May be called again: only pointers still null are allocated. A failed allocation leaves null
// behind, so a later call tries once more.
void OnlineBuffersInit() {
  if (!ExtReadBuffer.data)
    ExtReadBuffer.data = new (std::nothrow) std::uint8_t[kOnlineBufferSize]();
  if (!ExtForceBuffer.data)
    ExtForceBuffer.data = new (std::nothrow) std::uint8_t[kExtForceSize]();
  if (!TraceControl)
    TraceControl = new (std::nothrow) TraceControlBlock();
}

bool OnlineSessionOpen(OnlineLink link) {
  return LoginPassword.length == 0 || (link <= kLinkB && SessionOf[link]);
}

void OnlineSessionBegin(OnlineLink link) {
  if (link <= kLinkB)
    SessionOf[link] = true;
}

void OnlineSessionEnd(OnlineLink link) {
  if (link <= kLinkB)
    SessionOf[link] = false;
}

// `password` may be null when length is 0: either no password is set, or the lengths differ, and
// both return before the bytes are read.
bool LoginPasswordMatches(const std::uint8_t *password, std::uint32_t length) {
  if (LoginPassword.length == 0)
    return true;
  if (length != LoginPassword.length || length > kLoginPasswordMax)
    return false;
  // Compared to the end whatever differs, so the time taken tells nothing.
  std::uint8_t differ = 0;
  for (std::uint32_t i = 0; i < length; ++i)
    differ |= static_cast<std::uint8_t>(password[i] ^ LoginPassword.bytes[i]);
  return differ == 0;
}
