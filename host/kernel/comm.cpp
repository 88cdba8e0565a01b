/*
 * Serial-port functions with C linkage that turn a handle into a shared ComPort and pass the
 * request on to it. Such a call first resolves the handle with Find, which records the error
 * itself on failure, then checks its pointers; Result turns an error code into a BOOL plus last
 * error. BuildCommDCBA stands apart: it touches no port and parses a mode text into a DCB, with
 * ParseMode splitting the text and ApplyMode storing one setting at a time.
 */
#include "host/kernel/comm.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "host/kernel/comm_port.h"
#include "host/kernel/handles.h"

namespace host {
namespace {

// On success the last error stays as it was, so callers must go by the returned BOOL.
BOOL Result(DWORD error) {
  if (error == ERROR_SUCCESS)
    return TRUE;
  SetLastError(error);
  return FALSE;
}

// The shared pointer keeps the port object alive until the caller is done with it. On null the
// last error is already set, so callers just return FALSE.
std::shared_ptr<ComPort> Find(HANDLE port) {
  auto found = HandleLookupAs<ComPort>(port);
  if (!found)
    SetLastError(ERROR_INVALID_HANDLE);
  return found;
}

// Text left after the digits fails, so "96x" is refused. By then out has been written, so its
// value counts only when the result is true.
bool Number(const std::string &text, DWORD &out) {
  if (text.empty())
    return false;
  char *end = nullptr;
  unsigned long value = std::strtoul(text.c_str(), &end, 10);
  out = static_cast<DWORD>(value);
  return *end == '\0';
}

bool OnOff(const std::string &text, DWORD &out) {
  if (strcasecmp(text.c_str(), "on") == 0)
    out = 1;
  else if (strcasecmp(text.c_str(), "off") == 0)
    out = 0;
  else
    return false;
  return true;
}

// One setting of a mode text into the DCB.
bool ApplyMode(const std::string &key, const std::string &value, DCB &d, bool &stopGiven) {
  DWORD n = 0;
  if (key == "baud") {
    if (!Number(value, n) || n == 0)
      return false;
    d.BaudRate = n;
  } else if (key == "parity") {
    static const char kLetters[] = "noems";
    // The letter's position is the parity code: "e" stands at index 2, so Parity becomes 2. strchr
    // also matches the terminating zero, which the *at test refuses.
    const char *at = value.size() == 1 ? std::strchr(kLetters, std::tolower(value[0])) : nullptr;
    if (!at || !*at)
      return false;
    d.Parity = static_cast<BYTE>(at - kLetters);
  } else if (key == "data") {
    if (!Number(value, n) || n < 5 || n > 8)
      return false;
    d.ByteSize = static_cast<BYTE>(n);
  } else if (key == "stop") {
    if (value == "1")
      d.StopBits = ONESTOPBIT;
    else if (value == "1.5")
      d.StopBits = ONE5STOPBITS;
    else if (value == "2")
      d.StopBits = TWOSTOPBITS;
    else
      return false;
    // Tells ParseMode not to apply its own stop-bit default for 110 baud.
    stopGiven = true;
  } else if (key == "xon") {
    if (!OnOff(value, n))
      return false;
    d.fOutX = d.fInX = n;
  } else if (key == "odsr") {
    if (!OnOff(value, n))
      return false;
    d.fOutxDsrFlow = n;
  } else if (key == "octs") {
    if (!OnOff(value, n))
      return false;
    d.fOutxCtsFlow = n;
  } else if (key == "idsr") {
    if (!OnOff(value, n))
      return false;
    d.fDsrSensitivity = n;
  } else if (key == "dtr") {
    if (strcasecmp(value.c_str(), "hs") == 0)
      d.fDtrControl = DTR_CONTROL_HANDSHAKE;
    else if (OnOff(value, n))
      d.fDtrControl = n ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    else
      return false;
  } else if (key == "rts") {
    if (strcasecmp(value.c_str(), "hs") == 0)
      d.fRtsControl = RTS_CONTROL_HANDSHAKE;
    else if (strcasecmp(value.c_str(), "tg") == 0)
      d.fRtsControl = RTS_CONTROL_TOGGLE;
    else if (OnOff(value, n))
      d.fRtsControl = n ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    else
      return false;
  } else if (key == "to") {
    return OnOff(value, n); // a write time-out switch the port does not keep
  } else {
    return false;
  }
  return true;
}

bool ParseMode(std::string text, DCB &d) {
  // An optional device name: "COM1:" or "COM1" before the settings.
  std::size_t start = text.find_first_not_of(' ');
  if (start != std::string::npos && strncasecmp(text.c_str() + start, "COM", 3) == 0) {
    // The separator stays in the text and is blanked below: "COM1:9600,n" becomes " 9600,n". A
    // bare "COM1" leaves an empty text, which changes no setting.
    std::size_t end = text.find_first_of(": ", start);
    text = end == std::string::npos ? "" : text.substr(end);
  }
  for (char &c : text)
    if (c == ':' || c == '\t')
      c = ' ';
  bool stopGiven = false;
  // A single '=' anywhere selects the long form, and then a word without one fails the whole text.
  if (text.find('=') != std::string::npos) {
    std::size_t at = 0;
    while ((at = text.find_first_not_of(' ', at)) != std::string::npos) {
      std::size_t end = text.find(' ', at);
      std::string word = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
      // After the last word this is npos, from which the next search finds nothing, so the loop
      // ends.
      at = end;
      std::size_t eq = word.find('=');
      if (eq == std::string::npos)
        return false;
      std::string key = word.substr(0, eq);
      for (char &c : key)
        c = static_cast<char>(std::tolower(c));
      if (!ApplyMode(key, word.substr(eq + 1), d, stopGiven))
        return false;
    }
  } else { // the short form: baud,parity,data,stop
    static const char *kKeys[] = {"baud", "parity", "data", "stop"};
    std::size_t field = 0, at = 0;
    for (;;) {
      std::size_t comma = text.find(',', at);
      std::string value =
          text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
      // For a blank field the search gives npos, which erases it all; the next line then gets npos
      // + 1, which is 0, and is harmless.
      value.erase(0, value.find_first_not_of(' '));
      value.erase(value.find_last_not_of(' ') + 1);
      // Checked before the value, so even an empty fifth field fails: "9600,n,8,1," is refused.
      if (field >= 4)
        return false;
      // An empty field keeps what the DCB holds: "9600,,8" leaves the parity alone.
      if (!value.empty() && !ApplyMode(kKeys[field], value, d, stopGiven))
        return false;
      ++field;
      if (comma == std::string::npos)
        break;
      at = comma + 1;
    }
  }
  // This looks at the resulting rate, so it also applies when 110 was already in the caller's DCB
  // and the text names no baud.
  if (d.BaudRate == CBR_110 && !stopGiven)
    d.StopBits = TWOSTOPBITS;
  return true;
}

} // namespace
} // namespace host

using host::Find;

extern "C" BOOL SetupComm(HANDLE port, DWORD inQueue, DWORD outQueue) {
  auto p = Find(port);
  return p ? host::Result(p->Setup(inQueue, outQueue)) : FALSE;
}

extern "C" BOOL BuildCommDCBA(LPCSTR mode, LPDCB dcb) {
  if (!mode || !dcb)
    return host::Result(ERROR_INVALID_PARAMETER);
  // Parsing works on a copy, so a text that fails halfway leaves the caller's DCB unchanged.
  // Settings the text does not name keep the caller's values, apart from those reset below.
  DCB d = *dcb;
  // Flow control is off unless the text turns it on.
  d.fBinary = 1;
  d.fOutX = d.fInX = 0;
  d.fOutxCtsFlow = d.fOutxDsrFlow = 0;
  d.fDtrControl = DTR_CONTROL_ENABLE;
  d.fRtsControl = RTS_CONTROL_ENABLE;
  if (!host::ParseMode(mode, d))
    return host::Result(ERROR_INVALID_PARAMETER);
  *dcb = d;
  return TRUE;
}

extern "C" BOOL GetCommState(HANDLE port, LPDCB dcb) {
  auto p = Find(port);
  if (!p)
    return FALSE;
  // The handle is checked first, so a bad handle together with a null pointer reports the handle
  // error.
  if (!dcb)
    return host::Result(ERROR_INVALID_PARAMETER);
  *dcb = p->State();
  return TRUE;
}

extern "C" BOOL SetCommState(HANDLE port, LPDCB dcb) {
  auto p = Find(port);
  if (!p)
    return FALSE;
  return host::Result(dcb ? p->SetState(*dcb) : ERROR_INVALID_PARAMETER);
}

extern "C" BOOL GetCommTimeouts(HANDLE port, LPCOMMTIMEOUTS timeouts) {
  auto p = Find(port);
  if (!p)
    return FALSE;
  if (!timeouts)
    return host::Result(ERROR_INVALID_PARAMETER);
  *timeouts = p->Timeouts();
  return TRUE;
}

extern "C" BOOL SetCommTimeouts(HANDLE port, LPCOMMTIMEOUTS timeouts) {
  auto p = Find(port);
  if (!p)
    return FALSE;
  if (!timeouts)
    return host::Result(ERROR_INVALID_PARAMETER);
  p->SetTimeouts(*timeouts);
  return TRUE;
}

extern "C" BOOL PurgeComm(HANDLE port, DWORD flags) {
  auto p = Find(port);
  return p ? host::Result(p->Purge(flags)) : FALSE;
}

extern "C" BOOL ClearCommError(HANDLE port, LPDWORD errors, LPCOMSTAT status) {
  auto p = Find(port);
  if (!p)
    return FALSE;
  DWORD e = 0;
  COMSTAT s;
  // Filled into locals because the caller may pass null for either result; the port's ClearError
  // runs even when both are null.
  p->ClearError(e, s);
  if (errors)
    *errors = e;
  if (status)
    *status = s;
  return TRUE;
}

extern "C" BOOL EscapeCommFunction(HANDLE port, DWORD function) {
  auto p = Find(port);
  return p ? host::Result(p->Escape(function)) : FALSE;
}
