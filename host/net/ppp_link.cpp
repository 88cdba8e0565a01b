#include "host/net/ppp_link.h"

namespace host::net {

int PppRunLink(const PppLinkSettings &, PppLinkState &, HANDLE) {
  return -1;
}

} // namespace host::net
