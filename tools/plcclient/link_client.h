#pragma once
// What the verbs need of a programming-system link, whichever carries them:
// one online request out, its answer back. Both links' clients share the
// transport, the pacer's clock and the reason of the last failure.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/plcclient/pacer.h"
#include "tools/plcclient/transport.h"

namespace plcclient {

class LinkClient {
public:
  LinkClient(Transport &transport, Pacer pacer) : t_(transport), pacer_(std::move(pacer)) {}
  virtual ~LinkClient() = default;
  // Sends the request and collects its answer. False (the reason in
  // Error()) when the link failed.
  virtual bool Request(const std::vector<std::uint8_t> &request,
                       std::vector<std::uint8_t> &answer) = 0;
  const std::string &Error() const { return error_; }

  // Writes the bytes as they stand; false when the connection is lost.
  bool SendRaw(const std::vector<std::uint8_t> &bytes);
  // Waits ms on the pacer's clock, reading nothing.
  void Pause(std::uint32_t ms);

protected:
  // Notes why and answers false.
  bool Fail(const std::string &why);

  Transport &t_;
  Pacer pacer_;

private:
  std::string error_;
};

} // namespace plcclient
