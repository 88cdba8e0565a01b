// The master's identifier rules: default identifiers by device kind, SDO
// variant and the own node's swap, and the identifier table that filters
// received frames. The expected values are written out from the rules.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>

#include "plclink/fieldio/canopen_master/can_identifiers.h"

namespace {

using Ids = std::array<std::uint16_t, kCanIdPositions>;

struct Case {
  std::uint16_t kind;
  std::uint8_t node, variant;
  bool swap;
  // SDO tx/rx, PDO1 tx/rx, PDO2 tx/rx, PDO3 tx/rx, PDO4 tx/rx, guarding, emergency
  Ids ids;
  std::uint16_t secondReceive, secondTransmit; // the line's, after a swap
};

const Case kCases[] = {
    {0,
     5,
     0,
     false,
     {0x605, 0x585, 0x205, 0x185, 0x285, 0x286, 0x305, 0x306, 0, 0, 0x705, 0},
     0,
     0},
    {1,
     5,
     1,
     false,
     {0x645, 0x5C5, 0x205, 0x185, 0x285, 0x286, 0x305, 0x306, 0, 0, 0x705, 0},
     0,
     0},
    {2, 5, 0, false, {0x605, 0x585, 0x205, 0x185, 0, 0, 0, 0, 0, 0, 0x705, 0}, 0, 0},
    {2, 5, 1, false, {0x645, 0x5C5, 0x205, 0x185, 0, 0, 0, 0, 0, 0, 0x705, 0}, 0, 0},
    {4, 5, 1, false, {0x605, 0x585, 0, 0, 0x205, 0x185, 0, 0, 0, 0, 0x705, 0}, 0, 0},
    {5, 5, 1, false, {0x605, 0x585, 0x205, 0x185, 0, 0, 0, 0, 0, 0, 0x705, 0}, 0, 0},
    {7,
     5,
     0,
     false,
     {0x605, 0x585, 0x205, 0x185, 0x285, 0x286, 0x305, 0x306, 0, 0, 0x705, 0},
     0,
     0},
    {8, 5, 0, false, {0x605, 0x585, 0, 0x285, 0x205, 0x385, 0, 0x485, 0, 0, 0x705, 0}, 0, 0},
    {9, 5, 1, false, {0x645, 0x5C5, 0, 0, 0, 0, 0, 0, 0, 0, 0x705, 0}, 0, 0},
    {10,
     5,
     0,
     false,
     {0x605, 0x585, 0x205, 0x185, 0x305, 0x285, 0x405, 0x385, 0x505, 0x485, 0x705, 0},
     0,
     0},
    // The own node receives where a device would, and answers where it would.
    {7,
     32,
     0,
     true,
     {0x5A0, 0x620, 0x1A0, 0x220, 0x2A1, 0x2A0, 0x321, 0x320, 0, 0, 0x720, 0},
     0x660,
     0x5E0},
    {10,
     32,
     0,
     true,
     {0x5A0, 0x620, 0x1A0, 0x220, 0x2A0, 0x320, 0x3A0, 0x420, 0x4A0, 0x520, 0x720, 0},
     0x660,
     0x5E0},
};

TEST(CanNodeDefaultIds, ByKindVariantAndSwap) {
  auto line = std::make_unique<CanLine>();
  for (const Case &c : kCases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " variant " << int(c.variant));
    CanNodeRecord record{};
    record.nodeId = c.node;
    record.deviceKind = c.kind;
    record.sdoIdVariant = c.variant;
    line->secondSdoReceive = line->secondSdoTransmit = 0;
    CanNodeDefaultIds(line.get(), &record, c.swap);
    Ids got;
    std::memcpy(got.data(),
                reinterpret_cast<const std::uint8_t *>(&record) +
                    offsetof(CanNodeRecord, identifiers),
                sizeof got);
    EXPECT_EQ(got, c.ids);
    EXPECT_EQ(line->secondSdoReceive, c.secondReceive);
    EXPECT_EQ(line->secondSdoTransmit, c.secondTransmit);
  }
}

TEST(CanIdTableRebuild, EntriesFromTheOwnNodeAndTheInstalledDevices) {
  auto line = std::make_unique<CanLine>();
  std::memset(line->idTable, 0x33, sizeof line->idTable); // cleared first
  auto install = [&](int r, std::uint8_t node, std::uint16_t kind) {
    CanNodeRecord &rec = line->nodes[r];
    rec.nodeId = node;
    rec.deviceKind = kind;
    CanNodeDefaultIds(line.get(), &rec, r == 0);
  };
  install(0, 32, 7);
  install(1, 5, 10);
  install(2, 7, 10);
  line->nodes[2].nodeId = 0; // free: its identifiers do not count
  install(3, 6, 8);
  line->highestRecord = 3;
  // Later entries win: a device's emergency identifier on the own node's
  // guarding identifier takes data frames there. Identifiers of 0x800 and
  // above are not entered.
  line->nodes[1].identifiers[kIdEmergency] = 0x720;
  line->nodes[3].identifiers[kIdEmergency] = 0x900;
  CanIdTableRebuild(line.get());

  std::map<std::uint16_t, std::uint8_t> expected = {
      {0x000, 0x80},
      {0x080, 0x80},
      {0x440, 0x80},
      // own node: PDO receive, SDO receive, second SDO receive; guarding takes remote frames
      {0x220, 0x8F},
      {0x2A0, 0x8F},
      {0x320, 0x8F},
      {0x620, 0x8F},
      {0x660, 0x8F},
      {0x720, 0x8F},
      // record 1: PDO 1-4 receive, guarding, SDO receive
      {0x185, 0x8F},
      {0x285, 0x8F},
      {0x385, 0x8F},
      {0x485, 0x8F},
      {0x705, 0x8F},
      {0x585, 0x8F},
      // record 3: kind 8
      {0x286, 0x8F},
      {0x386, 0x8F},
      {0x486, 0x8F},
      {0x706, 0x8F},
      {0x586, 0x8F}};
  for (int id = 0; id < kCanIdentifiers; ++id) {
    const auto it = expected.find(static_cast<std::uint16_t>(id));
    EXPECT_EQ(line->idTable[id], it == expected.end() ? 0 : it->second) << std::hex << id;
  }

  // Without that emergency identifier the own node's guarding entry takes
  // remote frames only.
  line->nodes[1].identifiers[kIdEmergency] = 0;
  CanIdTableRebuild(line.get());
  EXPECT_EQ(line->idTable[0x720], 0x4F);
}

} // namespace
