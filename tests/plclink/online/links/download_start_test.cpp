// The first block of a code download: where its code goes, how the code
// memories grow, and when the download is refused without an answer.
#include <cstring>

#include "link_fixture.h"

namespace {

using plcclient::Frame;

// CodeStateSetNoProgram writes this same value, so the state alone cannot show that a program was
// discarded; the test counts the calls instead.
constexpr std::uint32_t kNoProgram = 0xABCDEF01;
constexpr std::uint32_t kOnlineChange = 0x3C2D1E0F;

struct Case {
  const char *name;
  std::uint8_t code;
  std::uint32_t codeSize;
  bool mayGrow;
  std::uint32_t codeState;
  // Expected:
  bool answered;
  std::uint32_t error;
  // Growing takes codeSize + 0x1000 bytes: 0x80000 gives 0x81000 in both memories. For 0x180000
  // two would need 0x302000, over the budget, so the code memory alone gets 0x181000 and the
  // backup falls to 0x1000. 0xFFFFF800 + 0x1000 wraps to 0x800 in 32 bits, and that row must still
  // be refused.
  std::size_t codeMemory, backupMemory;
  int storedIn; // memory holding the code, -1 none
};

// Code memories start at 0x10000 bytes each; the board has 0x200000 for both.
const Case kCases[] = {
    {"fits", 100, 0x8000, true, kNoProgram, true, 0, 0x10000, 0x10000, 0},
    {"both grow", 100, 0x80000, true, kNoProgram, true, 0, 0x81000, 0x81000, 0},
    {"relocated grows", 128, 0x80000, true, kNoProgram, true, 0, 0x81000, 0x81000, 0},
    {"may not grow", 100, 0x80000, false, kNoProgram, true, 0, 0x10000, 0x10000, 0},
    {"code memory alone", 100, 0x180000, true, kNoProgram, true, 24, 0x181000, 0x1000, 0},
    {"no memory", 100, 0x300000, true, kNoProgram, false, 23, 0x1000, 0x1000, -1},
    {"size wraps", 100, 0xFFFFF800, true, kNoProgram, false, 23, 0x1000, 0x1000, -1},
    {"online change", 34, 0, true, kNoProgram, true, 0, 0x10000, 0x10000, 1},
    {"online change busy", 34, 0, true, kOnlineChange, false, 24, 0x10000, 0x10000, -1},
};

class DownloadStart : public LinkFixture, public ::testing::WithParamInterface<Case> {};

INSTANTIATE_TEST_SUITE_P(Cases, DownloadStart, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) {
                           std::string n = info.param.name;
                           // A test name may not hold spaces, so "both grow" becomes both_grow.
                           for (char &c : n)
                             if (c == ' ')
                               c = '_';
                           return n;
                         });

TEST_P(DownloadStart, FirstBlock) {
  const Case &c = GetParam();
  // SetUp has just put Kernel back to its defaults, so the row's values must go in here, before
  // anything is sent.
  Kernel.budget = 0x200000;
  Kernel.mayGrow = c.mayGrow;
  Kernel.codeState = c.codeState;
  auto request = RequestBytes(c.code, 64);
  // Code 128 is stored from its first byte and has its size at 20. The other codes begin with 6
  // bytes that are not stored, so their size is at 6 + 24 = 30.
  std::size_t skip = c.code == 128 ? 0 : 6;
  std::memcpy(&request[skip + (c.code == 128 ? 20 : 24)], &c.codeSize, 4);
  ASSERT_TRUE(client_->SendBlock(1, request.data(), request.size(), true));

  Frame f;
  // A refusal shows as silence: Next lets its 1000 ms of manual time run out and returns false.
  ASSERT_EQ(Next(f), c.answered);
  if (c.answered) {
    EXPECT_EQ(f.code, plcclient::kAck);
    ASSERT_EQ(Dispatcher.requests.size(), 1u);
    EXPECT_EQ(Dispatcher.requests[0][0], c.code);
  }
  EXPECT_EQ(Kernel.lastError, c.error);
  EXPECT_EQ(Kernel.memory[0].size(), c.codeMemory);
  EXPECT_EQ(Kernel.memory[1].size(), c.backupMemory);
  // Whenever the code memories were touched, the old program is gone.
  bool discarded = c.code != 34;
  EXPECT_EQ(Kernel.programsDiscarded, discarded ? 1u : 0u);
  EXPECT_EQ(Kernel.states, discarded ? std::vector<std::uint8_t>{1} : std::vector<std::uint8_t>{});
  for (int m = 0; m < 2; ++m) {
    // The filler from RequestBytes is never zero, so a freshly zeroed memory cannot match by
    // chance. With storedIn -1 both memories must differ from the request.
    std::vector<std::uint8_t> head(Kernel.memory[m].begin(),
                                   Kernel.memory[m].begin() + (request.size() - skip));
    EXPECT_EQ(head == std::vector<std::uint8_t>(request.begin() + skip, request.end()),
              c.storedIn == m)
        << "memory " << m;
  }
}

} // namespace
