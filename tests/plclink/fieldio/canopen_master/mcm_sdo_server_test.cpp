// The SDO server of the master's own node (node 32: requests on 0x620 and
// 0x660, answers on 0x5A0 and 0x5E0): expedited requests without a program
// or without an SDO task, and segmented transfers in and out of the PLC
// block's buffers, with the clumsy client's toggle errors and aborts.
#include <gtest/gtest.h>

#include <cstring>

#include "host/hw/canopen/canopen_tool.h"
#include "plclink/kernel/fb_internal.h"
#include "plclink/kernel/fb_object.h"
#include "plclink/kernel/plc_memories.h"
#include "tests/plclink/fieldio/canopen_master/mcm_command_fixture.h"

namespace {

using Strings = std::vector<std::string>;

struct __attribute__((packed)) PlcBuffer {
  std::uint32_t capacity = 256;
  std::uint32_t length = 0;
  std::uint16_t flag = 0;
  std::uint8_t data[258] = {};
};
static_assert(sizeof(PlcBuffer) == 268);

class McmSdoServerTest : public McmCommandTest {
protected:
  void SetUp() override {
    McmCommandTest::SetUp();
    RunLine();
    ASSERT_EQ(FbObjectAdd(53100, sizeof upload_, FbAddressOf(&upload_), nullptr), kFbDone);
    ASSERT_EQ(FbObjectAdd(53101, sizeof download_, FbAddressOf(&download_), nullptr), kFbDone);
    Post(McmPlcParams, 0x590D, 0x590D, 0x3141);
    Post(McmPlcObjects, 53100, 53101, 0, Mailbox());
    CodeStateWord = kCodeNoProgram;
    Frames();
  }
  void TearDown() override {
    CodeStateWord = kCodeNoProgram;
    McmCommandTest::TearDown();
  }
  // A request to the own node's channel and the answers it gets.
  Strings Request(std::initializer_list<std::uint8_t> data, int channel = 0) {
    Receive(channel == 0 ? 0x620 : 0x660, data);
    return Frames(2);
  }

  PlcBuffer upload_, download_;
};

TEST_F(McmSdoServerTest, ExpeditedRequestsWithoutProgramOrTask) {
  // No program: downloads refused, uploads answered with 0 in 4 bytes.
  EXPECT_EQ(Request({0x23, 0x00, 0x20, 0x01, 1, 2, 3, 4}), (Strings{"5A0#8000200100000206"}));
  EXPECT_EQ(Request({0x2F, 0x00, 0x20, 0x01, 1, 0, 0, 0}, 1), (Strings{"5E0#8000200100000206"}));
  EXPECT_EQ(Request({0x40, 0x00, 0x20, 0x01, 0, 0, 0, 0}), (Strings{"5A0#4300200100000000"}));
  // A program without an SDO task: nothing ran, so nothing is accepted.
  CodeStateWord = 0x12345678;
  EXPECT_EQ(Request({0x2B, 0x00, 0x20, 0x01, 1, 2, 0, 0}), (Strings{"5A0#8000200100000206"}));
  EXPECT_EQ(Request({0x40, 0x00, 0x20, 0x02, 0, 0, 0, 0}, 1), (Strings{"5E0#8000200200000206"}));
  EXPECT_EQ(Line(0).nodes[0].sdoServerState[0], 0);
  // Other command bytes get no answer.
  EXPECT_TRUE(Request({0x60, 0, 0, 0, 0, 0, 0, 0}).empty());
  EXPECT_TRUE(Request({0x80, 0, 0, 0, 0, 0, 0, 0}).empty());
}

TEST_F(McmSdoServerTest, SegmentedDownloadKeepsWhatFitsAndHandsTheLastAnswerToThePlc) {
  EXPECT_EQ(Request({0x21, 0x0D, 0x59, 0x31, 0x2C, 0x01, 0, 0}), (Strings{"5A0#600D593100000000"}));
  std::uint8_t sent[301];
  for (int i = 0; i < 301; ++i)
    sent[i] = static_cast<std::uint8_t>(i * 7 + 1);
  // 300 bytes: 42 segments of 7 and a last one of 6.
  for (int k = 0; k < 43; ++k) {
    const int n = k < 42 ? 7 : 6;
    const bool last = k == 42;
    const std::uint8_t toggle = (k & 1) ? 0x10 : 0x00;
    std::uint8_t seg[8] = {static_cast<std::uint8_t>(toggle | (7 - n) << 1 | (last ? 1 : 0))};
    std::memcpy(seg + 1, sent + 7 * k, n);
    Receive(0x620, {seg[0], seg[1], seg[2], seg[3], seg[4], seg[5], seg[6], seg[7]});
    const Strings answers = Frames(1);
    if (!last)
      ASSERT_EQ(answers, (Strings{toggle ? "5A0#3000000000000000" : "5A0#2000000000000000"})) << k;
    else
      EXPECT_TRUE(answers.empty());
  }
  EXPECT_EQ(Answers(), (std::vector<McmAnswer>{{McmPlcInfo, 0, 0x5A0 | 0x8000, 0x20, 0}}));
  EXPECT_EQ(download_.length, 256u);
  EXPECT_EQ(download_.flag, 1);
  EXPECT_EQ(std::memcmp(download_.data, sent, 256), 0);
  EXPECT_EQ(download_.data[256], 0);
  EXPECT_EQ(Line(0).nodes[0].sdoServerState[0], 0);
}

TEST_F(McmSdoServerTest, ToggleErrorsAbortsAndOtherObjects) {
  // A segment with the wrong toggle.
  Request({0x21, 0x0D, 0x59, 0x31, 0, 0, 0, 0});
  EXPECT_EQ(Request({0x10, 0xAA, 0xBB, 0xCC, 0, 0, 0, 0}), (Strings{"5A0#80AABBCC00000305"}));
  EXPECT_EQ(download_.length, 0u);
  // The client's abort ends a transfer without an answer.
  Request({0x21, 0x0D, 0x59, 0x31, 0, 0, 0, 0});
  Request({0x00, 1, 2, 3, 4, 5, 6, 7});
  EXPECT_EQ(download_.length, 7u);
  EXPECT_TRUE(Request({0x80, 0x0D, 0x59, 0x31, 0, 0, 0, 0x08}).empty());
  EXPECT_EQ(download_.length, 0u);
  EXPECT_EQ(Line(0).nodes[0].sdoServerState[0], 0);
  // Segmented transfers of other objects do not exist here.
  EXPECT_EQ(Request({0x21, 0x00, 0x10, 0x00, 0, 0, 0, 0}), (Strings{"5A0#8000100000000206"}));
  // A download buffer that claims more than its object holds gets only
  // what fits.
  download_.capacity = 100000;
  Request({0x21, 0x0D, 0x59, 0x31, 0, 0, 0, 0});
  for (int k = 0; k < 40; ++k) {
    const std::uint8_t toggle = (k & 1) ? 0x10 : 0;
    Request({toggle, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE});
  }
  EXPECT_EQ(download_.length, 258u);
}

TEST_F(McmSdoServerTest, SegmentedUploadFromThePlcBuffer) {
  // Not ready yet.
  EXPECT_EQ(Request({0x40, 0x0D, 0x59, 0x41, 0, 0, 0, 0}), (Strings{"5A0#800D594100000008"}));
  upload_.length = 10;
  upload_.flag = 1;
  for (int i = 0; i < 10; ++i)
    upload_.data[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(Request({0x40, 0x0D, 0x59, 0x41, 0, 0, 0, 0}), (Strings{"5A0#410D59410A000000"}));
  EXPECT_EQ(Request({0x60, 0, 0, 0, 0, 0, 0, 0}), (Strings{"5A0#0000010203040506"}));
  EXPECT_EQ(Request({0x70, 0, 0, 0, 0, 0, 0, 0}), (Strings{"5A0#1907080900000000"}));
  EXPECT_EQ(Line(0).nodes[0].sdoServerState[0], 0);
  // A repeated request with the old toggle is a protocol error.
  Request({0x40, 0x0D, 0x59, 0x41, 0, 0, 0, 0});
  Request({0x60, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(Request({0x60, 1, 2, 3, 0, 0, 0, 0}), (Strings{"5A0#8001020300000305"}));
  // A length beyond the buffer object is refused.
  upload_.length = 259;
  EXPECT_EQ(Request({0x40, 0x0D, 0x59, 0x41, 0, 0, 0, 0}), (Strings{"5A0#800D594100000008"}));
  // Without the PLC block the index is an ordinary one, for the SDO task.
  Post(McmPlcRelease, 0);
  upload_.length = 10;
  Frames();
  EXPECT_EQ(Request({0x40, 0x0D, 0x59, 0x41, 0, 0, 0, 0}), (Strings{"5A0#430D594100000000"}));
}

// Another master's tool node against the own node: NMT, guarding, and
// its SDO client's expedited and segmented transfers.
TEST_F(McmSdoServerTest, ToolNodeTalksToTheOwnNode) {
  host::CanOpenTool tool(kCanBus);
  tool.SdoChannel(0x620, 0x5A0);
  tool.Nmt(0x01, 32);
  Run(3);
  EXPECT_EQ(Line(0).nodes[0].nmtState, 5);
  // Guarded with guard time 100 and life time factor 3: answers with the
  // toggle bit, event 2 when the tool falls silent, event 3 when it is back.
  Post(McmErrProtInit, 0, 0x8000 | 3, 100, Mailbox());
  Answers();
  tool.GuardRequest(32);
  Run(3);
  tool.GuardRequest(32);
  Run(3);
  EXPECT_EQ(tool.ErrorControl(32), (std::vector<std::uint8_t>{0x05, 0x85}));
  Run(300);
  EXPECT_EQ(Answers(), (std::vector<McmAnswer>{{McmNodeState, 0x20, 5 << 8 | 32, 0, 0}}));
  tool.GuardRequest(32);
  Run(3);
  EXPECT_EQ(Answers(), (std::vector<McmAnswer>{{McmNodeState, 0x30, 5 << 8 | 32, 0, 0}}));
  EXPECT_EQ(tool.ErrorControl(32), (std::vector<std::uint8_t>{0x05}));
  Post(McmErrProtInit, 0, 0x8000 | 3, 0, Mailbox());

  // No program: a download is refused, an upload answers 0 in 4 bytes.
  tool.SdoDownload(0x2000, 1, {1, 2, 3, 4});
  Run(3);
  EXPECT_EQ(tool.Sdo().abort, 0x06020000u);
  tool.SdoUpload(0x2000, 1);
  Run(3);
  EXPECT_TRUE(tool.Sdo().done);
  EXPECT_EQ(tool.Sdo().data, (std::vector<std::uint8_t>{0, 0, 0, 0}));

  // 300 bytes: the buffer keeps 256, the last answer is the PLC block's.
  std::vector<std::uint8_t> sent(300);
  for (std::size_t i = 0; i < sent.size(); ++i)
    sent[i] = static_cast<std::uint8_t>(i * 7 + 1);
  Answers();
  tool.SdoDownload(0x590D, 0x31, sent);
  Run(150);
  EXPECT_FALSE(tool.Sdo().done);
  EXPECT_EQ(Answers(), (std::vector<McmAnswer>{{McmPlcInfo, 0, 0x5A0 | 0x8000, 0x20, 0}}));
  EXPECT_EQ(download_.length, 256u);
  EXPECT_EQ(std::memcmp(download_.data, sent.data(), 256), 0);

  upload_.length = 20;
  upload_.flag = 1;
  for (int i = 0; i < 20; ++i)
    upload_.data[i] = static_cast<std::uint8_t>(0xA0 + i);
  tool.SdoUpload(0x590D, 0x41);
  Run(20);
  EXPECT_TRUE(tool.Sdo().done);
  EXPECT_EQ(tool.Sdo().data, std::vector<std::uint8_t>(upload_.data, upload_.data + 20));

  download_.flag = 0;
  tool.SdoDownload(0x590D, 0x31, std::vector<std::uint8_t>(20, 0x55));
  tool.BreakNextToggle();
  Run(10);
  EXPECT_EQ(tool.Sdo().abort, 0x05030000u);
  EXPECT_EQ(Line(0).nodes[0].sdoServerState[0], 0);
}

} // namespace
