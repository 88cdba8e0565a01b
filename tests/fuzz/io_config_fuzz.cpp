// The downloaded I/O configuration records ("CommConf", or "ConfConf" and a
// "CAN" record behind it, "DP-MASTER"), taken into their stores, and the I/O
// management's tables built from the tree and stepped on small exact-size
// segments.
#include <vector>

#include "plclink/fieldio/io_config/io_conf.h"
#include "plclink/fieldio/io_management.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  IoConfInit();
  // A copy of exactly the input's size: the records are read in place.
  const std::vector<std::uint8_t> records(data, data + size);
  IoConfigLoad(records.data(), std::uint32_t(records.size()));
  std::vector<std::uint8_t> i(96), q(96, 0x5A), m(64);
  const IoSegment segI{i.data(), 96}, segQ{q.data(), 96}, segM{m.data(), 64};
  IoManagementRebuildIn(segI, segQ, segM);
  IoManagementInputStep(segI);
  IoManagementOutputStep(segQ);
  IoConfReleaseAll();
  // Built again from nothing: releases what the tree built.
  IoManagementRebuildIn(segI, segQ, segM);
  return 0;
}
