// The "ConfConf", "CAN" and "DP-MASTER" loaders: item sizes, lookups, the
// length taken, size checks, and the order in which the callers use them.

#include <gtest/gtest.h>

#include "plclink/fieldio/io_config/canconf.h"
#include "plclink/fieldio/io_config/commconf.h"
#include "plclink/fieldio/io_config/confconf.h"
#include "plclink/fieldio/io_config/dpmaster.h"
#include "plclink/fieldio/io_config/io_conf.h"
#include "tests/plclink/fieldio/io_config/record_writer.h"

namespace {

class IoRecords : public ::testing::Test {
protected:
  void SetUp() override { IoConfInit(); }
  void TearDown() override { IoConfReleaseAll(); }
};

using Loader = std::uint32_t (*)(const std::uint8_t **, std::uint32_t);

// Loads from an exact-size heap copy; at tells where the cell ended.
std::uint32_t LoadAll(Loader loader, const Bytes &record, std::ptrdiff_t *at = nullptr) {
  // The copy is freed on return while the tests go on reading items through the kept pointers, so
  // the loaders must hold the bytes themselves.
  Bytes exact(record);
  const std::uint8_t *cell = exact.data();
  std::uint32_t taken = loader(&cell, static_cast<std::uint32_t>(exact.size()));
  if (at)
    *at = cell - exact.data();
  return taken;
}

// Fills the data with the low byte of the id, so that a data byte tells which item it belongs to.
ItemSpec Item(std::uint16_t id, std::size_t length) {
  return {id, Bytes(length, static_cast<std::uint8_t>(id))};
}

// Entry numbers (100, 200) and module numbers (10, 20, 30) do not overlap, so a lookup that used
// the wrong one would find nothing. Module 30 exists only as a child, which separates the search
// of the whole tree from the search of the top modules.
TEST_F(IoRecords, ConfConfItemsArePaddedToEvenLengths) {
  ModuleSpec child;
  child.number = 30;
  child.items = {Item(9, 2)};
  ModuleSpec top;
  top.number = 10;
  top.items = {Item(1, 3), Item(2, 4), Item(3, 0), Item(4, 1)};
  top.channels = {{7, {Item(5, 5)}}, {8, {}}};
  top.children = {child};
  ModuleSpec second;
  second.number = 20;
  const Bytes record = ConfConfRecord({{100, top}, {200, second}});
  std::ptrdiff_t at = 0;
  // The writer leaves 4 bytes behind the last module that its size field counts; the loader must
  // report where the modules end and not where the size does.
  EXPECT_EQ(LoadAll(ConfConfLoad, record, &at), record.size() - 4) << "up to the last module";
  EXPECT_EQ(at, static_cast<std::ptrdiff_t>(record.size() - 4));
  ASSERT_TRUE(ConfConfIsLoaded());
  ASSERT_EQ(ConfConfEntries().size(), 2u);

  const ConfConfModule &m = ConfConfEntries()[0].module;
  ASSERT_EQ(m.items.size(), 4u);
  EXPECT_EQ(m.items[1] - m.items[0], 8) << "L = 3 takes 8 bytes";
  EXPECT_EQ(m.items[2] - m.items[1], 8) << "L = 4 takes 8 bytes";
  EXPECT_EQ(m.items[3] - m.items[2], 4) << "L = 0 takes 4 bytes";
  // Reaching the id of the fourth item proves the three steps before it, 8 + 8 + 4 bytes, since a
  // wrong pad would land inside other data.
  EXPECT_EQ(m.items[3][0], 4);
  ASSERT_EQ(m.channels.size(), 2u);
  EXPECT_EQ(m.channels[0].items.size(), 1u);
  EXPECT_EQ(m.channels[0].items[0][4], 5) << "the channel's item data";

  EXPECT_EQ(ConfConfEntryByNumber(200)->module.number, 20);
  EXPECT_EQ(ConfConfEntryByModule(10)->number, 100);
  EXPECT_EQ(ConfConfEntryByModule(30), nullptr) << "only top modules";
  const ConfConfModule *found = ConfConfModuleFind(30);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->items[0][0], 9);
  // A channel without items is still found, unlike an unknown number, which gives null.
  EXPECT_EQ(ConfConfChannelFind(m, 8)->items.size(), 0u);
  EXPECT_EQ(ConfConfChannelFind(m, 9), nullptr);
  EXPECT_EQ(ConfConfModuleFind(99), nullptr);
}

TEST_F(IoRecords, CanItemsOfLengthZeroTakeFiveBytes) {
  // Node 6 has no items and the second line no nodes, so empty lists are covered at both levels.
  const Bytes record = CanRecord({
      {{5, {{1, 0}, {2, 6}, {3, 1}}, {{0x1000, 2}, {0x2000, 0}}}, {6, {}, {}}},
      {},
  });
  std::ptrdiff_t at = 0;
  EXPECT_EQ(LoadAll(CanConfLoad, record, &at), record.size());
  EXPECT_EQ(at, static_cast<std::ptrdiff_t>(record.size()));
  ASSERT_EQ(CanConfLineCount(), 2u);
  EXPECT_EQ(CanConfLineAt(2), nullptr);
  const CanConfLine *line = CanConfLineAt(0);
  ASSERT_EQ(line->nodes.size(), 2u);
  const CanConfNode *node = CanConfNodeFind(*line, 5);
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(node->itemsA.size(), 3u);
  // The head is 4 bytes. Length 0 is followed by one byte all the same, which makes 5, while
  // length 6 gives 4 + 6 = 10.
  EXPECT_EQ(node->itemsA[1] - node->itemsA[0], 5) << "L = 0";
  EXPECT_EQ(node->itemsA[2] - node->itemsA[1], 10) << "L = 6";
  EXPECT_EQ(CanConfItemA(*node, 3), node->itemsA[2]);
  EXPECT_EQ(CanConfItemA(*node, 4), nullptr);
  const CanConfItemB *b = CanConfItemBFind(*node, 0x1000);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->items.size(), 2u);
  EXPECT_EQ(b->items[1] - b->items[0], 8);
  EXPECT_EQ(CanConfItemBFind(*node, 0x2000)->items.size(), 0u);
  EXPECT_EQ(CanConfNodeFind(*line, 6)->itemsA.size(), 0u);
  EXPECT_EQ(CanConfNodeFind(*line, 7), nullptr);
  EXPECT_EQ(CanConfLineAt(1)->nodes.size(), 0u);
}

TEST_F(IoRecords, DpMasterModulesPointAtTheirBlocks) {
  // Measured from the slave's record, the first module starts at 80 and its blocks behind the
  // 54-byte head at 134, 135, 137 and 140. The second module follows at 144.
  const Bytes record = DpMasterRecord({{{1, 2, 3, 4}, {0, 0, 0, 5}}, {}});
  std::ptrdiff_t at = 0;
  EXPECT_EQ(LoadAll(DpMasterLoad, record, &at), record.size());
  ASSERT_EQ(DpMasterSlaves().size(), 2u);
  const DpMasterSlave &slave = DpMasterSlaves()[0];
  ASSERT_EQ(slave.modules.size(), 2u);
  const DpMasterModule &m = slave.modules[0];
  EXPECT_EQ(m.at[0], slave.record + 80);
  EXPECT_EQ(m.at[1], m.at[0] + 32);
  EXPECT_EQ(m.at[2], m.at[0] + 54);
  EXPECT_EQ(m.at[3], m.at[2] + 1);
  EXPECT_EQ(m.at[4], m.at[3] + 2);
  EXPECT_EQ(m.at[5], m.at[4] + 3);
  EXPECT_EQ(slave.modules[1].at[0], m.at[5] + 4);
  EXPECT_EQ(DpMasterSlaves()[1].modules.size(), 0u);
}

TEST_F(IoRecords, CallersChainTheLoadersOnOneCell) {
  Bytes both = ConfConfRecord({{1, ModuleSpec{}}});
  // The size field still counts the 4 bytes cut off here; the load passes its size check because
  // the CAN record put behind supplies enough bytes.
  const std::size_t first = both.size() - 4;
  both.resize(first); // this record ends with its last module
  const Bytes can = CanRecord({{{1, {{1, 2}}, {}}}});
  both.insert(both.end(), can.begin(), can.end());
  Bytes exact(both);
  const auto length = static_cast<std::uint32_t>(exact.size());

  // CommConfLoad takes a plain pointer, so its refusal leaves the cell at the start for the next
  // loader.
  EXPECT_EQ(CommConfLoad(exact.data(), length), 0u);
  const std::uint8_t *cell = exact.data();
  std::uint32_t taken = ConfConfLoad(&cell, length);
  ASSERT_EQ(taken, first);
  // The first loader has moved the cell, so the remaining length must shrink by the same amount,
  // or the second would be told of bytes behind the end.
  ASSERT_EQ(CanConfLoad(&cell, length - taken), can.size());
  EXPECT_EQ(cell, exact.data() + exact.size());
  EXPECT_TRUE(ConfConfIsLoaded());
  EXPECT_TRUE(CanConfIsLoaded());

  // A second init drops the loaded records as well as the flags.
  IoConfInit();
  EXPECT_FALSE(ConfConfIsLoaded());
  EXPECT_FALSE(CanConfIsLoaded());
  EXPECT_TRUE(ConfConfEntries().empty());
  EXPECT_EQ(CanConfLineCount(), 0u);
}

TEST_F(IoRecords, SizesAreCheckedWithTheirHeaders) {
  const struct {
    const char *what;
    Loader loader;
    Bytes record;
    std::uint32_t header;
  } records[] = {
      {"ConfConf", ConfConfLoad, ConfConfRecord({{1, ModuleSpec{}}}), 23},
      {"CAN", CanConfLoad, CanRecord({{}}), 22},
      {"DP-MASTER", DpMasterLoad, DpMasterRecord({{}}), 16},
  };
  for (const auto &r : records) {
    ASSERT_GT(LoadAll(r.loader, r.record), 0u) << r.what;
    const std::uint32_t size = static_cast<std::uint32_t>(r.record.size()) - r.header;
    // The first two values reach 1 and header bytes past the end. The last two wrap when the
    // header is added in 32 bits, to 0 and to header - 1, and would slip through a plain
    // comparison of that sum.
    for (std::uint32_t field :
         {size + 1, size + r.header, 0xFFFFFFFFu - r.header + 1, 0xFFFFFFFFu}) {
      Bytes bad = r.record;
      RecordWriter w;
      w.bytes = bad;
      // The size field stands at byte 12 in all three formats, unlike CommConf, which has it at
      // byte 10.
      w.U32At(12, field);
      std::ptrdiff_t at = -1;
      EXPECT_EQ(LoadAll(r.loader, w.bytes, &at), 0u) << r.what << " size " << field;
      // The start value -1 cannot pass for a result; 0 shows that a refused record leaves the cell
      // where it was.
      EXPECT_EQ(at, 0) << r.what;
    }
    Bytes renamed = r.record;
    // Flipping 0x20 changes only the case of the second letter, so the name must match exactly.
    renamed[1] ^= 0x20;
    EXPECT_EQ(LoadAll(r.loader, renamed), 0u) << r.what;
    const std::uint8_t *none = nullptr;
    // Two different nulls: a cell that holds a null pointer, and no cell at all.
    EXPECT_EQ(r.loader(&none, 100), 0u) << r.what;
    EXPECT_EQ(r.loader(nullptr, 100), 0u) << r.what;
    Bytes exact = r.record;
    const std::uint8_t *cell = exact.data();
    EXPECT_EQ(r.loader(&cell, 0), 0u) << r.what;
  }
  // Each loader had accepted a good record earlier in the loop, so these flags show that later
  // refusals cleared them.
  EXPECT_FALSE(ConfConfIsLoaded());
  EXPECT_FALSE(CanConfIsLoaded());
  EXPECT_FALSE(DpMasterIsLoaded());
}

TEST_F(IoRecords, DeepModuleTreesEndTheWalk) {
  ModuleSpec chain;
  chain.number = 999;
  // Wraps module 999 in 100 parents, the outermost numbered 99. The flat entry goes first in the
  // record, so that the test shows it survives when the walk stops in the entry behind it.
  for (int depth = 0; depth < 100; ++depth) {
    ModuleSpec parent;
    parent.number = static_cast<std::int16_t>(depth);
    parent.children = {chain};
    chain = parent;
  }
  ModuleSpec flat;
  flat.number = 5;
  const Bytes record = ConfConfRecord({{1, flat}, {2, chain}});
  EXPECT_GT(LoadAll(ConfConfLoad, record), 0u);
  ASSERT_EQ(ConfConfEntries().size(), 1u) << "the deep entry is not kept";
  EXPECT_EQ(ConfConfModuleFind(999), nullptr);
}

} // namespace
