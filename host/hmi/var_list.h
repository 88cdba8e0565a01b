#pragma once
// A variable list of the protocol driver as the runtime uses it: defined
// once from variables, then read with one request whose values come back in
// the order of the items.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "host/hmi/driver_host.h"
#include "host/hmi/pack_completions.h"
#include "host/hmi/var_spec.h"

namespace hmi {

// The list items a variable names: one per element, from its element index
// on, as many as its count. False (with a message) when an element index
// would pass 65535 or the items would be more than 65535.
bool ListItemsOf(const std::vector<VarSpec> &specs, std::vector<VarSpec> &items,
                 std::string &error);

class VarList {
public:
  VarList(HmiDriver &runtime, std::uint8_t id);
  VarList(const VarList &) = delete;
  VarList &operator=(const VarList &) = delete;

  std::uint8_t id() const { return id_; }
  // DefineList with one item per spec (its variable and element index).
  std::int16_t Define(const std::vector<VarSpec> &items);
  // StartListRead and the values of all items.
  RequestResult Read(unsigned timeoutMs = kDefaultTimeoutMs);
  // StartListRead, then CheckResultValue on the done pack instead of
  // fetching its values: values holds the check's result.
  RequestResult Check(unsigned timeoutMs = kDefaultTimeoutMs);

private:
  class Notifier : public RequestNotifier {
  public:
    explicit Notifier(VarList &owner) : owner_(owner) {}
    void RequestDone(std::uint32_t pack, std::uint32_t listId, std::int32_t status) override;

  private:
    VarList &owner_;
  };

  HmiDriver &runtime_;
  std::uint8_t id_;
  std::atomic<std::uint16_t> items_{0};
  std::atomic<bool> fetchInside_{true};
  Notifier notifier_;
  PackCompletions completions_;
};

} // namespace hmi
