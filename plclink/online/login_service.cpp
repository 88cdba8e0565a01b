// Login: the password check and the record that tells the programming system
// what this target is.
#include <cstring>

#include "plclink/online/link_kernel.h"
#include "plclink/online/online_peers.h"
#include "plclink/online/online_services.h"
#include "plclink/online/online_session.h"
#include "plclink/online/wire_bytes.h"

namespace {

constexpr std::uint32_t kLoginAnswerSize = 206;
constexpr std::uint16_t kLoginAccepted = 1000;
constexpr std::uint32_t kLoginSettingsAt = 154;
static_assert(kLoginAnswerSize - kLoginSettingsAt <= kTargetSettingsLoginBytes);
// Code, two words and the password length lead the password.
constexpr std::uint32_t kLoginHead = 13;

void PutText(std::uint8_t *field, const char *text) {
  // 32-byte fields that always keep a NUL.
  std::strncpy(reinterpret_cast<char *>(field), text ? text : "", 31);
}

std::uint32_t LoginAnswer(std::uint16_t result) {
  std::uint8_t *a = AnswerBuffer;
  std::memset(a, 0, kLoginAnswerSize);
  WirePut16(a, result);
  WirePut32(a + 10, 0x170);
  WirePut32(a + 30, 512);
  WirePut32(a + 34, 100);
  WirePut32(a + 50, 1001);
  PutText(a + 58, TargetOsName());
  PutText(a + 90, TargetOsVersion());
  // The record's own login form, cut where the answer ends (in the middle of
  // the reserved bytes behind the may-grow flag).
  std::uint8_t settings[kTargetSettingsLoginBytes];
  TargetSettingsLoginWrite(TargetSettingsGet(), settings);
  std::memcpy(a + kLoginSettingsAt, settings, kLoginAnswerSize - kLoginSettingsAt);
  return kLoginAnswerSize;
}

// The password of a login request, false when the request is malformed.
// One byte alone is a login without a password.
bool LoginPasswordOf(std::uint32_t length, const std::uint8_t *&password, std::uint32_t &count) {
  password = nullptr;
  count = 0;
  if (length == 1)
    return true;
  if (length < kLoginHead + 1)
    return false;
  count = WireGet32(RequestBuffer + 9);
  // The password and its NUL must lie inside the request.
  if (count > length - kLoginHead - 1 || RequestBuffer[kLoginHead + count] != 0)
    return false;
  password = RequestBuffer + kLoginHead;
  return true;
}

} // namespace

std::uint32_t SvcLogin(std::uint32_t length) {
  const std::uint8_t *password;
  std::uint32_t count;
  if (!LoginPasswordOf(length, password, count) || !LoginPasswordMatches(password, count))
    return LoginAnswer(kStatusRefused);
  OnlineSessionBegin(OnlineRequestLink);
  if (PlcState == kPlcStopAtBreakpoint)
    PlcSetState(kPlcRun);
  PouOverlayOff();
  return LoginAnswer(kLoginAccepted);
}
