#pragma once
// The I/O configuration of the I/O benchmarks: one CANopen module (10004)
// per device on line 0, each an input entry (received PDO1 and PDO2, 4 bytes
// of PDO3) and an output entry (4 bytes of the sent PDO1). 64 modules fill
// both tables; 128 nodes of the single-PDO kinds would not fit into the
// configuration's pool.
#include <cstdint>
#include <vector>

#include "plclink/fieldio/io_management.h"
#include "tests/plclink/fieldio/io_config/record_writer.h"

namespace bench {

constexpr std::uint32_t kModuleInputBytes = 20, kModuleOutputBytes = 4;

// Module n of device nodeIds[n] at I kModuleInputBytes * n and Q
// kModuleOutputBytes * n.
inline Bytes IoModulesRecord(const std::vector<std::uint16_t> &nodeIds) {
  NodeSpec group;
  group.type = 2;
  for (std::size_t n = 0; n < nodeIds.size(); ++n) {
    NodeSpec module;
    module.type = kIoCanModule;
    module.inputAddress = 8 * kModuleInputBytes * std::uint32_t(n);
    module.outputAddress = 8 * kModuleOutputBytes * std::uint32_t(n);
    module.params = {Param(1, 0), Param(2, nodeIds[n])};
    group.children.push_back(module);
  }
  NodeSpec root;
  root.type = 1;
  root.children = {group};
  return CommConfRecord(0, root);
}

// True when both tables are full and every entry is resolved.
inline bool IoTablesFullAndResolved() {
  for (const IoEntry *table : {IoManagement.inputs, IoManagement.outputs})
    for (int n = 0; n < kIoEntries; ++n)
      if (table[n].type == 0 || (table[n].resolveState & kIoResolved) == 0)
        return false;
  return true;
}

} // namespace bench
