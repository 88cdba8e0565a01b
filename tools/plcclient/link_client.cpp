/*
 * Shared base of the link clients: a lost connection leaves its reason in error_, and Pause loops
 * because one wait may end early.
 */
#include "tools/plcclient/link_client.h"

namespace plcclient {

bool LinkClient::Fail(const std::string &why) {
  error_ = why;
  return false;
}

void LinkClient::Pause(std::uint32_t ms) {
  std::uint64_t until = pacer_.now() + ms;
  while (pacer_.now() < until)
    pacer_.waitInput(-1);
}

bool LinkClient::SendRaw(const std::vector<std::uint8_t> &bytes) {
  return t_.Write(bytes.data(), bytes.size()) || Fail("connection lost");
}

} // namespace plcclient
