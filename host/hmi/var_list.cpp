/*
 * Turns variables into list items and runs one driver list through definition and reading. Define
 * stores the item count that the done callback later needs to fetch the values. Read and Check
 * start the same request and wait on completions_ for its pack; they differ in fetchInside_, which
 * tells the callback whether to fetch the values itself.
 */
#include "host/hmi/var_list.h"

namespace hmi {

bool ListItemsOf(const std::vector<VarSpec> &specs, std::vector<VarSpec> &items,
                 std::string &error) {
  items.clear();
  for (const VarSpec &spec : specs) {
    // The sum is 32 bits wide, so it cannot wrap: index 65535 passes with count 1 and fails with
    // count 2. On failure, items keeps what earlier specs added.
    if (std::uint32_t(spec.index) + spec.count > 0x10000 || items.size() + spec.count > 0xFFFF) {
      error = "too many list items";
      return false;
    }
    for (std::uint16_t k = 0; k < spec.count; ++k) {
      VarSpec item;
      item.var = spec.var;
      item.index = std::uint16_t(spec.index + k);
      items.push_back(item);
    }
  }
  return true;
}

VarList::VarList(HmiDriver &runtime, std::uint8_t id)
    : runtime_(runtime), id_(id), notifier_(*this) {}

std::int16_t VarList::Define(const std::vector<VarSpec> &items) {
  ProtocolDriver *driver = runtime_.driver();
  if (!driver)
    return -7;
  // The driver copies what it needs of the descriptors.
  std::vector<VarDescriptor> vars(items.size());
  std::vector<VarListItem> list(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    vars[i] = items[i].var;
    // vars already has its full size, so this pointer stays valid through the DefineList call.
    list[i] = VarListItem{&vars[i], items[i].index, 0};
  }
  const std::int16_t result = driver->DefineList(list.data(), std::uint16_t(list.size()), id_);
  items_ = result == 0 ? std::uint16_t(list.size()) : 0;
  return result;
}

void VarList::Notifier::RequestDone(std::uint32_t pack, std::uint32_t, std::int32_t status) {
  ProtocolDriver *driver = owner_.runtime_.driver();
  RequestResult result;
  // A failed request always goes through FetchPack, while a good one started by Check skips it and
  // carries just its pack number.
  if (status != 0 || owner_.fetchInside_)
    result = FetchPack(driver, std::uint8_t(pack), status, owner_.items_);
  result.pack = std::uint8_t(pack);
  owner_.completions_.Post(std::uint8_t(pack), std::move(result));
}

RequestResult VarList::Read(unsigned timeoutMs) {
  ProtocolDriver *driver = runtime_.driver();
  if (!driver)
    return Refused(-7);
  // Must be set before the request starts, since the callback reads it.
  fetchInside_ = true;
  return completions_.Await(driver->StartListRead(id_, &notifier_), timeoutMs);
}

RequestResult VarList::Check(unsigned timeoutMs) {
  ProtocolDriver *driver = runtime_.driver();
  if (!driver)
    return Refused(-7);
  fetchInside_ = false;
  RequestResult result = completions_.Await(driver->StartListRead(id_, &notifier_), timeoutMs);
  if (result.code == 0)
    result.values = {double(driver->CheckResultValue(result.pack))};
  return result;
}

} // namespace hmi
