#pragma once
// Host error numbers in Winsock's terms.

namespace host::net {

// The WSAE* code for a host errno value (WSAEINVAL for ones Winsock lacks).
int WsaErrorFromErrno(int error);

} // namespace host::net
