/*
 * Takes a downloaded "DP-MASTER" record into one process-wide store and indexes its slaves and
 * modules. DpMasterLoad empties the store, has the record copied, then walks the copy with a
 * reader. What it keeps are pointers into that copy, so the copy must not change while the slave
 * list exists. Loading again or releasing invalidates pointers callers still hold.
 */
#include "plclink/fieldio/dpmaster.h"

#include "plclink/fieldio/record_copy.h"
#include "plclink/fieldio/record_reader.h"

namespace {

constexpr std::size_t kSlavesAt = 16, kSlaveBytes = 80, kModuleHead = 54;

struct DpMasterStore {
  std::vector<std::uint8_t> copy;
  std::vector<DpMasterSlave> slaves;
  bool loaded = false;
};

DpMasterStore &TheStore() {
  static DpMasterStore *store = new DpMasterStore;
  return *store;
}

// A module is a 54-byte head followed by four blocks of variable length. The block lengths are u16
// values in the head at offsets 4, 6, 8 and 10; a length of 0 still records a position.
bool Module(RecordReader &in, DpMasterModule &module) {
  if (!in.Has(kModuleHead))
    return false;
  const std::uint8_t *head = in.Here();
  module.at[0] = head;
  module.at[1] = head + 32;
  in.Skip(kModuleHead);
  for (int block = 0; block < 4; ++block) {
    module.at[2 + block] = in.Here();
    if (!in.Skip(LoadU16(head + 4 + 2 * block)))
      return false;
  }
  return true;
}

} // namespace

std::uint32_t DpMasterLoad(const std::uint8_t **position, std::uint32_t remaining) {
  DpMasterRelease();
  DpMasterStore &s = TheStore();
  if (!RecordCopy(position, remaining, "DP-MASTER", 16, s.copy))
    return 0;
  RecordReader in(s.copy.data(), s.copy.size(), kSlavesAt);
  std::size_t taken = in.Position();
  while (in.Has(kSlaveBytes)) {
    DpMasterSlave slave{in.Here(), {}};
    // The last byte of the 80-byte slave record, at offset 79, says how many modules follow.
    const std::uint8_t modules = slave.record[kSlaveBytes - 1];
    in.Skip(kSlaveBytes);
    bool complete = true;
    for (std::uint8_t m = 0; m < modules && complete; ++m) {
      slave.modules.emplace_back();
      complete = Module(in, slave.modules.back());
    }
    if (!complete)
      break;
    s.slaves.push_back(std::move(slave));
    // Moves on only after a complete slave, so a cut one is neither listed nor counted in the
    // length returned.
    taken = in.Position();
  }
  s.loaded = true;
  *position += taken;
  return static_cast<std::uint32_t>(taken);
}

void DpMasterRelease() {
  DpMasterStore &s = TheStore();
  s.slaves.clear();
  s.copy.clear();
  // clear() alone would keep the buffer's capacity.
  s.copy.shrink_to_fit();
  s.loaded = false;
}

bool DpMasterIsLoaded() {
  return TheStore().loaded;
}

const std::vector<std::uint8_t> &DpMasterCopy() {
  return TheStore().copy;
}

const std::vector<DpMasterSlave> &DpMasterSlaves() {
  return TheStore().slaves;
}
