#pragma once
// The I/O management against the CANopen client and master in-process:
// "CommConf" trees of one group loaded and rebuilt, and the steps run on
// exact-size segments I, Q and M (so that ASan sees any byte outside them).

#include <cstring>
#include <vector>

#include "plclink/fieldio/io_config/commconf.h"
#include "plclink/fieldio/io_config/io_conf.h"
#include "plclink/fieldio/io_management.h"
#include "tests/plclink/fieldio/canopen_client/can_client_fixture.h"
#include "tests/plclink/fieldio/io_config/record_writer.h"

inline NodeSpec Node(std::uint32_t type, std::vector<ParamSpec> params, std::uint32_t inByte = 0,
                     std::uint32_t outByte = 0) {
  NodeSpec n;
  n.type = type;
  n.inputAddress = 8 * inByte;
  n.outputAddress = 8 * outByte;
  n.params = std::move(params);
  return n;
}

class IoManagementTest : public CanClientTest {
protected:
  void SetUp() override {
    CanClientTest::SetUp();
    IoConfInit();
  }
  void TearDown() override {
    Configure({});
    Posted();
    IoConfReleaseAll();
    CanClientTest::TearDown();
  }
  // Loads a tree of one group (type `group`) holding `nodes`, and rebuilds.
  void Configure(const std::vector<NodeSpec> &nodes, std::uint32_t group = 2) {
    IoConfReleaseAll();
    IoConfInit();
    if (!nodes.empty()) {
      NodeSpec g;
      g.type = group;
      g.children = nodes;
      NodeSpec root;
      root.type = 1;
      root.children = {g};
      const Bytes record = CommConfRecord(0, root);
      ASSERT_EQ(CommConfLoad(record.data(), std::uint32_t(record.size())), record.size());
    }
    IoManagementRebuildIn(Seg(i_), Seg(q_), Seg(m_));
  }
  static IoSegment Seg(std::vector<std::uint8_t> &s) { return {s.data(), std::uint32_t(s.size())}; }
  void Inputs() { IoManagementInputStep(Seg(i_)); }
  void Outputs() { IoManagementOutputStep(Seg(q_)); }
  static int Count(const IoEntry *table) {
    int n = 0;
    while (n < kIoEntries && table[n].type != 0)
      ++n;
    return n;
  }
  void QWord(std::uint32_t at, std::uint32_t v) { std::memcpy(&q_[at], &v, 4); }
  static McmAnswer Remote(std::uint8_t element, std::uint16_t buffer, std::uint32_t value,
                          std::uint16_t node) {
    return {McmGroupPdo2, 0, node, std::uint32_t(5 | element << 8 | buffer << 16), value};
  }

  std::vector<std::uint8_t> i_ = std::vector<std::uint8_t>(256, 0xEE);
  std::vector<std::uint8_t> q_ = std::vector<std::uint8_t>(256);
  std::vector<std::uint8_t> m_ = std::vector<std::uint8_t>(64, 0xEE);
};
