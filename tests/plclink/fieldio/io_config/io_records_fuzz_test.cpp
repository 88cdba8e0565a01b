// Every loader on every truncation of its records and on a short fuzz run:
// nothing is read past the bytes given (ASan watches exact-size copies) and
// everything kept can be walked.

#include <gtest/gtest.h>

#include <random>

#include "plclink/fieldio/io_config/canconf.h"
#include "plclink/fieldio/io_config/commconf.h"
#include "plclink/fieldio/io_config/commconf_kinds.h"
#include "plclink/fieldio/io_config/confconf.h"
#include "plclink/fieldio/io_config/dpmaster.h"
#include "plclink/fieldio/io_config/io_conf.h"
#include "tests/plclink/fieldio/io_config/record_writer.h"

namespace {

// Reads a byte where a kept pointer leads, so that ASan checks it.
volatile std::uint8_t touched;

// The store to a volatile keeps the compiler from dropping the read; the pointer must not be null.
void Touch(const void *at) {
  touched = *static_cast<const std::uint8_t *>(at);
}

// Touches every byte the tree points at; returns the nodes seen.
std::size_t Walk(const CommConfNode &node, int depth = 0) {
  // A failed check here is reported but does not stop the recursion, which ends only at nodes
  // without children.
  EXPECT_LT(depth, 40);
  std::size_t nodes = 1;
  for (int p = 0; p < node.parameterCount; ++p)
    Touch(node.parameters[p]->Data() + 1); // the value's two bytes are always reserved
  // Connector parameters are touched at index length, one byte behind the value, so that byte has
  // to be readable too, even for an empty value.
  for (int c = 0; c < node.connectorCount; ++c)
    for (int p = 0; p < node.connectors[c]->parameterCount; ++p)
      Touch(node.connectors[c]->parameters[p]->Data() + node.connectors[c]->parameters[p]->length);
  // An A item has a 7-byte head with its data length L in byte 6, so its last byte is at 6 + L:
  // for L = 2 that is byte 8 of 9.
  if (node.specialKind == 4 && node.special) {
    auto *head = static_cast<CommConfListHead *>(node.special);
    for (int a = 0; a < head->countA; ++a)
      Touch(head->itemsA[a] + 6 + head->itemsA[a][6]);
    for (int b = 0; b < head->countB; ++b)
      for (int c = 0; c < head->itemsB[b]->countC; ++c)
        Touch(&head->itemsB[b]->Items()[c].kept8b);
  }
  for (int c = 0; c < node.childCount; ++c)
    nodes += Walk(*node.children[c], depth + 1);
  return nodes;
}

void Walk(const ConfConfModule &module) {
  // The module's head is five 16-bit fields, the last being the item count, hence 9 as its last
  // byte. An item has 4 bytes before its data and L in byte 2, so it ends at 3 + L; a pad byte is
  // not touched.
  Touch(module.head + 9);
  for (const std::uint8_t *item : module.items)
    Touch(item + 3 + item[2]);
  for (const ConfConfChannel &channel : module.channels)
    for (const std::uint8_t *item : channel.items)
      Touch(item + 3 + item[2]);
  for (const ConfConfModule &child : module.children)
    Walk(child);
}

// Runs every loader on an exact-size copy of bytes and walks what it kept.
void LoadAndWalk(const Bytes &bytes) {
  Bytes exact(bytes);
  const auto length = static_cast<std::uint32_t>(exact.size());
  ASSERT_LE(CommConfLoad(exact.data(), length), length);
  if (CommConfIsLoaded())
    Walk(*CommConfRoot());
  const std::uint32_t loaders = 3;
  std::uint32_t (*const load[loaders])(const std::uint8_t **,
                                       std::uint32_t) = {ConfConfLoad, CanConfLoad, DpMasterLoad};
  // Each loader gets a fresh cell on the same bytes, since the record's name decides which of them
  // accepts it. The cell must move by exactly the bytes reported, which means not at all when 0 is
  // returned.
  for (std::uint32_t l = 0; l < loaders; ++l) {
    const std::uint8_t *cell = exact.data();
    std::uint32_t taken = load[l](&cell, length);
    ASSERT_LE(taken, length);
    ASSERT_EQ(cell, exact.data() + taken);
  }
  // The loops below do not ask the loaded flags, so after a refused load these containers must be
  // empty or still fit to walk.
  for (const ConfConfEntry &entry : ConfConfEntries())
    Walk(entry.module);
  // CanConfLineAt returns null behind the last line, which ends the loop.
  for (std::size_t l = 0; const CanConfLine *line = CanConfLineAt(l); ++l)
    for (const CanConfNode &node : line->nodes) {
      // Last bytes again: 26 of a 27-byte node head, 9 of a 10-byte B head and 7 of an 8-byte C
      // item. An A item of length 0 still has one data byte, so it ends at 4 and not at 3.
      Touch(node.head + 26);
      for (const std::uint8_t *a : node.itemsA)
        Touch(a + (a[3] ? 3 + a[3] : 4));
      for (const CanConfItemB &b : node.itemsB) {
        Touch(b.head + 9);
        for (const std::uint8_t *c : b.items)
          Touch(c + 7);
      }
    }
  for (const DpMasterSlave &slave : DpMasterSlaves()) {
    Touch(slave.record + 79);
    // The four block lengths are 16-bit values at bytes 4, 6, 8 and 10 of the module. Empty blocks
    // are passed over, because length - 1 would point in front of the block.
    for (const DpMasterModule &m : slave.modules)
      for (int block = 0; block < 4; ++block)
        if (std::uint16_t length =
                static_cast<std::uint16_t>(m.at[0][4 + 2 * block] | m.at[0][5 + 2 * block] << 8))
          Touch(m.at[2 + block] + length - 1);
  }
}

// One record for each name, with CommConf in both parsed versions. The CommConf trees bring in
// special data of kinds 0, 1, 2 and 4, and version 1 has kind 5 at its root, so truncations and
// edits can strike inside each of them.
std::vector<Bytes> Seeds() {
  NodeSpec module;
  module.type = 100;
  module.params = {Param(1, 0), Param(2, 3), Param(3, 1)};
  module.connectors = {{Param(9, 9)}, {}};
  NodeSpec group;
  group.type = 2;
  group.children = {module, module};
  group.children[1].kind = 4;
  group.children[1].special = SpecialKind4();
  group.children.push_back(module);
  group.children[2].kind = 2;
  group.children[2].special = SpecialKind2(3, 1, 1, 4);
  group.children.push_back(module);
  group.children[3].kind = 1;
  group.children[3].special = SpecialKind1(2);
  NodeSpec root;
  root.type = 1;
  root.kind = 0;
  root.specialSize = 3;
  root.special = {1, 2, 3};
  root.children = {group};
  NodeSpec v1 = root;
  v1.kind = 5;
  v1.specialSize = 0;
  v1.special = {1, 2, 0, 7, 7, 8, 8};

  ModuleSpec child;
  child.number = 2;
  child.items = {{1, {1, 2, 3}}};
  ModuleSpec top;
  top.number = 1;
  top.items = {{1, {1}}, {2, {}}};
  top.channels = {{3, {{4, {4, 4}}}}};
  top.children = {child};

  return {
      CommConfRecord(0, root),
      CommConfRecord(1, v1),
      ConfConfRecord({{1, top}, {2, child}}),
      CanRecord({{{1, {{1, 0}, {2, 3}}, {{7, 2}}}}, {{2, {}, {{8, 1}}}}}),
      DpMasterRecord({{{1, 2, 3, 4}}, {{0, 0, 0, 0}, {5, 0, 0, 1}}}),
  };
}

class IoRecordsFuzz : public ::testing::Test {
protected:
  void TearDown() override { IoConfReleaseAll(); }
};

TEST_F(IoRecordsFuzz, EveryTruncationStaysInside) {
  for (const Bytes &seed : Seeds()) {
    LoadAndWalk(seed);
    // Without this check a seed refused at full length would go unnoticed, and its truncations
    // would test little beyond the refusal.
    ASSERT_TRUE(CommConfIsLoaded() || ConfConfIsLoaded() || CanConfIsLoaded() || DpMasterIsLoaded())
        << "each seed is a valid record";
    for (std::size_t length = 0; length < seed.size(); ++length)
      LoadAndWalk(Bytes(seed.begin(), seed.begin() + length));
  }
}

TEST_F(IoRecordsFuzz, ShortFuzzRunStaysInside) {
  // The fixed seed makes every run repeat the same edits, so a failure can be reproduced. 4000
  // rounds over 5 seeds give each seed 800.
  std::mt19937 random(4242);
  const std::vector<Bytes> seeds = Seeds();
  for (int round = 0; round < 4000; ++round) {
    Bytes b = seeds[round % seeds.size()];
    const int edits = 1 + static_cast<int>(random() % 4);
    // An earlier edit may have cut the record to nothing, and the modulo below would then divide
    // by zero.
    for (int e = 0; e < edits && !b.empty(); ++e) {
      const std::size_t at = random() % b.size();
      switch (random() % 4) {
      case 0: // a count or length field, past the name
        // The names end within the first 10 bytes, so these edits leave the name check intact and
        // reach the parsing behind it.
        if (b.size() > 10)
          b[10 + at % (b.size() - 10)] = static_cast<std::uint8_t>(random());
        break;
      case 1:
        b.resize(random() % (b.size() + 1));
        break;
      case 2:
        // One extra byte moves every later field, so counts and lengths are then read from their
        // neighbours' bytes.
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(random()));
        break;
      default:
        b[at] ^= static_cast<std::uint8_t>(1u << (random() % 8));
        break;
      }
    }
    LoadAndWalk(b);
    // A fatal assertion leaves only LoadAndWalk, so the loop has to stop by itself.
    if (HasFatalFailure())
      return;
  }
}

} // namespace
