/*
 * Copies one "DP-MASTER" record and indexes its slaves and modules in a single process-wide store.
 * DpMasterLoad empties the store, has CopiedRecord check and copy the record, then walks the copy
 * with a RecordReader and keeps each slave that fits whole. The kept pointers aim into that copy,
 * not into the caller's buffer, so they die with the next load or release.
 */
#include "plclink/fieldio/io_config/dpmaster.h"

#include "plclink/fieldio/io_config/record_copy.h"
#include "plclink/fieldio/io_config/record_reader.h"

namespace {

constexpr std::size_t kSlavesAt = 16, kSlaveBytes = 80, kModuleHead = 54;

struct DpMasterStore {
  CopiedRecord record;
  std::vector<DpMasterSlave> slaves;
};

DpMasterStore &TheStore() {
  static DpMasterStore *store = new DpMasterStore;
  return *store;
}

bool Module(RecordReader &in, DpMasterModule &module) {
  if (!in.Has(kModuleHead))
    return false;
  const std::uint8_t *head = in.Here();
  module.at[0] = head;
  module.at[1] = head + 32;
  in.Skip(kModuleHead);
  // The block lengths are u16 values at head + 4, 6, 8 and 10. With a head at 96 and lengths 2, 0,
  // 0 and 4, the blocks start at 150, 152, 152 and 152 and the next module at 156.
  for (int block = 0; block < 4; ++block) {
    module.at[2 + block] = in.Here();
    if (!in.Skip(LoadU16(head + 4 + 2 * block)))
      return false;
  }
  return true;
}

// An 80-byte slave record and its modules, all or nothing.
bool Modules(RecordReader &in, DpMasterSlave &slave) {
  const std::uint8_t modules = slave.record[kSlaveBytes - 1];
  in.Skip(kSlaveBytes);
  for (std::uint8_t m = 0; m < modules; ++m) {
    slave.modules.emplace_back();
    if (!Module(in, slave.modules.back()))
      return false;
  }
  return true;
}

} // namespace

std::uint32_t DpMasterLoad(const std::uint8_t **position, std::uint32_t remaining) {
  DpMasterRelease();
  DpMasterStore &s = TheStore();
  return s.record.Load(position, remaining, "DP-MASTER", 16,
                       [&s](const std::uint8_t *data, std::size_t size) {
                         RecordReader in(data, size, kSlavesAt);
                         std::size_t taken = in.Position();
                         while (in.Has(kSlaveBytes)) {
                           DpMasterSlave slave{in.Here(), {}};
                           if (!Modules(in, slave))
                             break;
                           s.slaves.push_back(std::move(slave));
                           // Moved only past a finished slave: a cut-off one has already advanced
                           // the reader, and its bytes must not count as taken.
                           taken = in.Position();
                         }
                         return taken;
                       });
}

void DpMasterRelease() {
  DpMasterStore &s = TheStore();
  s.slaves.clear();
  s.record.Release();
}

bool DpMasterIsLoaded() {
  return TheStore().record.Loaded();
}

const std::vector<std::uint8_t> &DpMasterCopy() {
  return TheStore().record.Bytes();
}

const std::vector<DpMasterSlave> &DpMasterSlaves() {
  return TheStore().slaves;
}
