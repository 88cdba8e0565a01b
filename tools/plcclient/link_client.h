#pragma once
// What the verbs need of a programming-system link, whichever carries them:
// one online request out, its answer back.

#include <cstdint>
#include <string>
#include <vector>

namespace plcclient {

class LinkClient {
public:
  virtual ~LinkClient() = default;
  // Sends the request and collects its answer. False (the reason in
  // Error()) when the link failed.
  virtual bool Request(const std::vector<std::uint8_t> &request,
                       std::vector<std::uint8_t> &answer) = 0;
  virtual const std::string &Error() const = 0;
};

} // namespace plcclient
