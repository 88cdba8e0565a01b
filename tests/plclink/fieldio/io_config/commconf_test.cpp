// The "CommConf" parser: both parsed versions, the special-data kinds and
// their pool bytes, the pool's cut point, skipped versions and names.

#include <gtest/gtest.h>

#include <string>

#include "plclink/fieldio/io_config/commconf.h"
#include "plclink/fieldio/io_config/io_conf.h"
#include "tests/plclink/fieldio/io_config/record_writer.h"

namespace {

// Each test starts from freshly initialised loaders and releases what it loaded at the end,
// because the parsed tree, the pool and the loaded flag are reached through free functions and so
// outlive a single load.
class CommConf : public ::testing::Test {
protected:
  void SetUp() override { IoConfInit(); }
  void TearDown() override { IoConfReleaseAll(); }

  // Loads from an exact-size heap copy, so that ASan sees any read past it.
  static std::uint32_t Load(const Bytes &record) {
    // The copy dies with this call, yet tests read parameter data afterwards, so what the parser
    // keeps must lie in its own storage.
    Bytes exact(record);
    return CommConfLoad(exact.data(), static_cast<std::uint32_t>(exact.size()));
  }

  // Joins the first two data bytes, low byte first, as Param writes them; the parameter must hold
  // at least two bytes.
  static std::uint16_t Value(const CommConfParam *param) {
    return static_cast<std::uint16_t>(param->Data()[0] | param->Data()[1] << 8);
  }
};

NodeSpec Module(std::uint32_t type, std::uint16_t pdo) {
  NodeSpec n;
  n.type = type;
  n.inputAddress = 64;
  n.inputSize = 64;
  n.outputAddress = 128;
  n.outputSize = 32;
  n.memoryAddress = 8;
  n.memorySize = 16;
  n.params = {Param(1, 0), Param(2, 5), Param(3, pdo)};
  return n;
}

// The modules differ in type (100 and 101) and in the value of parameter 3 (1 and 2), so a test
// can tell from the contents that they came back in order.
NodeSpec SmallTree() {
  NodeSpec group;
  group.type = 2;
  group.children = {Module(100, 1), Module(101, 2)};
  NodeSpec root;
  root.type = 1;
  root.children = {group};
  return root;
}

TEST_F(CommConf, VersionsZeroAndOneGiveTheSameTree) {
  for (std::uint32_t version : {0u, 1u}) {
    NodeSpec tree = SmallTree();
    // The writer puts these marks into version 1 records only; under version 0 the same spec has
    // to read back as zero.
    tree.extraWord = 0xE0;
    tree.children[0].extraWord = 0xE1;
    tree.children[0].children[1].extraWord = 0xE3;
    const Bytes record = CommConfRecord(version, tree);
    ASSERT_EQ(Load(record), record.size()) << version;
    ASSERT_TRUE(CommConfIsLoaded());
    EXPECT_STREQ(CommConfName(), "CommConf");
    EXPECT_EQ(CommConfVersion(), version);
    EXPECT_EQ(CommConfKind(), 0x5A);
    const CommConfNode *root = CommConfRoot();
    EXPECT_EQ(root->type, 1u);
    ASSERT_EQ(root->childCount, 1);
    const CommConfNode *group = root->children[0];
    EXPECT_EQ(group->type, 2u);
    ASSERT_EQ(group->childCount, 2);
    for (int i = 0; i < 2; ++i) {
      const CommConfNode *module = group->children[i];
      EXPECT_EQ(module->type, 100u + i);
      EXPECT_EQ(module->inputBitAddress, 64u);
      EXPECT_EQ(module->outputBitAddress, 128u);
      EXPECT_EQ(module->outputBitSize, 32u);
      EXPECT_EQ(module->memoryBitAddress, 8u);
      EXPECT_EQ(module->memoryBitSize, 16u);
      EXPECT_EQ(module->childCount, 0);
      ASSERT_EQ(module->parameterCount, 3);
      for (int p = 0; p < 3; ++p)
        EXPECT_EQ(module->parameters[p]->number, p + 1);
      EXPECT_EQ(Value(module->parameters[1]), 5);
      EXPECT_EQ(Value(module->parameters[2]), 1 + i);
    }
    EXPECT_EQ(root->extraWord, version ? 0xE0u : 0u);
    EXPECT_EQ(group->children[1]->extraWord, version ? 0xE3u : 0u);
  }
}

struct SpecialCase {
  const char *what;
  std::uint16_t kind;
  std::uint32_t sizeField;
  Bytes data;
  std::uint32_t poolBytes;
};

// The child behind the special data is the probe: a kind that takes too many or too few bytes
// shifts the counts that follow, and the node of type 2 is no longer found.
TEST_F(CommConf, SpecialDataTakeTheirBytesAndPoolBytes) {
  // Kind 5 with N = 3 has 1 + 2 + 3 x 2 = 9 bytes and takes 12 from the pool, as 5 bytes of kind 0
  // take 8. Kinds 6 and 9 carry a size field of 7 with no data behind it, so skipping 7 bytes
  // there would lose the follower.
  const SpecialCase cases[] = {
      {"kind 0, size 5", 0, 5, Bytes(5, 0xAA), 8},
      {"kind 0, size 0", 0, 0, {}, 0},
      {"kind 1, L = 3", 1, 0, SpecialKind1(3), 76},
      {"kind 2", 2, 0, SpecialKind2(2, 1, 2, 2), 1128},
      {"kind 3 whatever its size", 3, 999, Bytes(16, 0x33), 16},
      {"kind 4", 4, 0, SpecialKind4(), 108},
      {"kind 5, N = 3", 5, 0, {1, 3, 0, 1, 2, 3, 4, 5, 6}, 12},
      {"kind 6 takes nothing", 6, 7, {}, 0},
      {"kind 9 takes nothing", 9, 7, {}, 0},
  };
  for (const SpecialCase &c : cases) {
    NodeSpec root;
    root.type = 1;
    root.kind = c.kind;
    root.specialSize = c.sizeField;
    root.special = c.data;
    NodeSpec follower;
    follower.type = 2;
    root.children = {follower};
    const Bytes record = CommConfRecord(0, root);
    EXPECT_EQ(Load(record), record.size()) << c.what;
    ASSERT_EQ(CommConfRoot()->childCount, 1) << c.what;
    EXPECT_EQ(CommConfRoot()->children[0]->type, 2u) << c.what << ": the node behind found";
    // 4 is the root's table of one child and 80 the follower's node; the root itself adds nothing.
    // Kind 5 thus ends at 4 + 80 + 12 = 96.
    EXPECT_EQ(CommConfPoolFill(), 4 + 80 + c.poolBytes) << c.what;
    EXPECT_EQ(CommConfRoot()->special != nullptr, c.poolBytes != 0) << c.what;
  }
}

TEST_F(CommConf, MalformedSpecialDataEndTheParse) {
  // The last block of 1200 bytes alone exceeds the 1128 pool bytes that kind 2 takes in the test
  // above. A last block of length 1 cannot even hold its own two-byte length field.
  const struct {
    const char *what;
    std::uint16_t kind;
    std::uint32_t sizeField;
    Bytes data;
  } cases[] = {
      {"kind 2 blocks past their reservation", 2, 0, SpecialKind2(2, 0, 0, 1200)},
      {"kind 2 values past their block", 2, 0,
       [] {
         // Block 3 still gives its length as 4 + 2 x 1 = 6 bytes, while 200 values would need at
         // least 404.
         Bytes b = SpecialKind2(2, 1, 0, 2);
         b[23 + 14 + 5 + 2] = 200; // count A of block 3
         return b;
       }()},
      {"kind 2 block shorter than its length field", 2, 0, SpecialKind2(2, 0, 0, 1)},
      {"kind 0 larger than the pool", 0, 20000, Bytes(100, 0)},
  };
  for (const auto &c : cases) {
    NodeSpec root;
    root.type = 1;
    root.kind = c.kind;
    root.specialSize = c.sizeField;
    root.special = c.data;
    root.children = {SmallTree().children[0]};
    const Bytes record = CommConfRecord(0, root);
    EXPECT_LT(Load(record), record.size()) << c.what;
    EXPECT_TRUE(CommConfIsLoaded()) << c.what;
    // The child count stands behind the special data in the record, so a parse that ends there
    // leaves the root without children, although it still counts as loaded.
    EXPECT_EQ(CommConfRoot()->childCount, 0) << c.what;
  }
}

TEST_F(CommConf, PoolCutKeepsTheNodesParsedBefore) {
  // Pool bytes: root child table 4, group 80 + 4 x 100; each module 80, its
  // parameter table 12 and three parameters of L + 19 rounded up.
  const struct {
    std::size_t length;
    std::uint16_t kept;
    std::uint32_t fill;
  } cases[] = {
      {2, 58, 484 + 58 * 164},            // the 59th node finds no room
      {10, 50, 484 + 50 * 188 + 80 + 12}, // the 51st runs out in its parameters
  };
  // A module takes 80 + 12 + 3 x 24 = 164 bytes for L = 2 and 80 + 12 + 3 x 32 = 188 for L = 10.
  // The first case fills the pool to 9996; in the second, 9976 are taken and the next parameter
  // would need 10008.
  for (const auto &c : cases) {
    NodeSpec group;
    group.type = 2;
    for (std::uint16_t i = 0; i < 100; ++i) {
      NodeSpec module = Module(100, 1);
      for (ParamSpec &p : module.params)
        p.data.resize(c.length);
      // The first data byte carries the module's index, which lets the check below prove that the
      // kept modules are the first ones, in order.
      module.params[0] = {1, {static_cast<std::uint8_t>(i), 0}};
      module.params[0].data.resize(c.length);
      group.children.push_back(module);
    }
    NodeSpec root;
    root.type = 1;
    root.children = {group};
    const Bytes record = CommConfRecord(0, root);
    EXPECT_LT(Load(record), record.size());
    EXPECT_TRUE(CommConfIsLoaded());
    EXPECT_EQ(CommConfPoolFill(), c.fill) << c.length;
    const CommConfNode *parsed = CommConfRoot()->children[0];
    // A module cut within its parameters is not counted, although the 92 bytes it had already
    // taken stay in the pool fill.
    ASSERT_EQ(parsed->childCount, c.kept) << c.length;
    for (std::uint16_t i = 0; i < c.kept; ++i) {
      ASSERT_EQ(parsed->children[i]->parameterCount, 3) << i;
      EXPECT_EQ(parsed->children[i]->parameters[0]->Data()[0], i);
    }
  }
}

TEST_F(CommConf, LaterVersionsAreSkipped) {
  const Bytes record = CommConfRecord(2, SmallTree());
  const std::uint32_t taken = Load(record);
  EXPECT_EQ(taken, CommConfSize() + 15);
  EXPECT_EQ(taken, record.size());
  EXPECT_FALSE(CommConfIsLoaded());
  EXPECT_EQ(CommConfRoot()->childCount, 0);

  // 0xFFFFFFFF + 15 comes to 14 in 32 bits; the result has to be held to the record's length
  // instead of using that sum.
  Bytes huge = record;
  huge[10] = huge[11] = huge[12] = huge[13] = 0xFF; // size + 15 wraps in 32 bits
  EXPECT_EQ(Load(huge), huge.size()) << "never more than the record";
}

TEST_F(CommConf, OnlyItsOwnNameAndFlagClearedFirst) {
  // A good load comes first, so that the refused one after it is seen to clear the flag.
  ASSERT_GT(Load(CommConfRecord(0, SmallTree())), 0u);
  ASSERT_TRUE(CommConfIsLoaded());
  RecordWriter other;
  other.Name("ConfConf").Fill(40);
  EXPECT_EQ(Load(other.bytes), 0u);
  EXPECT_FALSE(CommConfIsLoaded());

  Bytes header = CommConfRecord(0, SmallTree());
  for (std::size_t cut : {0u, 4u, 8u, 9u, 17u}) {
    header.resize(cut);
    EXPECT_EQ(Load(header), 0u) << cut;
    EXPECT_FALSE(CommConfIsLoaded()) << cut;
  }
  Bytes renamed = CommConfRecord(0, SmallTree());
  // Byte 8 is the NUL behind the eight letters, so the terminator has to match as well as the
  // text.
  renamed[8] = 'X';
  EXPECT_EQ(Load(renamed), 0u);
  EXPECT_EQ(CommConfLoad(nullptr, 100), 0u);
}

TEST_F(CommConf, DeepTreesAreCut) {
  NodeSpec chain;
  chain.type = 65000;
  // Built from the leaf upwards: 60 parents end up above the node of type 65000. They need only 60
  // x (80 + 4) = 5040 pool bytes, well within the 9996 reached above, so it is the depth and not
  // the pool that ends this parse.
  for (int depth = 0; depth < 60; ++depth) {
    NodeSpec parent;
    parent.type = depth;
    parent.children = {chain};
    chain = parent;
  }
  const Bytes record = CommConfRecord(0, chain);
  EXPECT_LT(Load(record), record.size());
  int depth = 0;
  for (const CommConfNode *n = CommConfRoot(); n->childCount; n = n->children[0])
    ++depth;
  EXPECT_GT(depth, 8);
  EXPECT_LT(depth, 60);
}

} // namespace
