#pragma once
// The "DP-MASTER" record: slave records, each followed by its modules. The
// store keeps a copy of the record and, per slave, a row of six places per
// module: its head, head + 32 and the starts of its four blocks. Nothing in
// the soft PLC loads or reads it.

#include <cstdint>
#include <vector>

struct DpMasterModule {
  const std::uint8_t *at[6];
};

struct DpMasterSlave {
  const std::uint8_t *record; // 80 bytes: module count at 79
  std::vector<DpMasterModule> modules;
};

// As ConfConfLoad, for a "DP-MASTER" record; the length taken ends with the
// last complete slave.
std::uint32_t DpMasterLoad(const std::uint8_t **position, std::uint32_t remaining);
void DpMasterRelease();

bool DpMasterIsLoaded();
const std::vector<std::uint8_t> &DpMasterCopy();
const std::vector<DpMasterSlave> &DpMasterSlaves();
