// The pack bookkeeping on its own, without the TX thread: completion calls,
// discarded late stores and errors, the ring of error texts.
#include <gtest/gtest.h>

#include <cstring>

#include "pack_engine.h"

namespace {

using drivertest::CountingNotifier;

// Queues reads on the fixture's engine and plays the answering side by hand: a test passes the
// pack number from Read to DrvPackStore or DrvPackError, then fetches the outcome as the HMI
// would. Fetching is the last step for a pack, because it frees the number. The error tests go on
// from the fetched value, which selects the text that DrvGetErrorText hands out.
class Packs : public ::testing::Test {
protected:
  drivertest::PackEngine engine_;
  std::uint8_t Read(std::uint16_t count, RequestNotifier *notifier, std::uint8_t tag = 9) {
    VarDescriptor var{};
    // Area 2 and format 3 come back as M and Word in the error text, and offset 40 as Addr:40
    // (0x28).
    var.area = 2;
    var.format = 3;
    var.offset = 40;
    return std::uint8_t(DrvStartRead(&var, 0, count, tag, notifier));
  }
};

TEST_F(Packs, APackCompletesOnce) {
  CountingNotifier notifier;
  const std::uint8_t pack = Read(2, &notifier);
  const double values[] = {1, 2};
  EXPECT_EQ(DrvPackStore(pack, values, 2), 2);
  EXPECT_EQ(notifier.calls, 1);
  EXPECT_EQ(notifier.pack, pack);
  EXPECT_EQ(notifier.tag, 9u);
  EXPECT_EQ(notifier.status, 0);
  // Late stores and errors for a pack that is no longer queued are dropped.
  EXPECT_EQ(DrvPackStore(pack, values, 2), 0);
  EXPECT_EQ(DrvPackError(pack, &kErrorProtocol, 1), 0);
  EXPECT_EQ(notifier.calls, 1);
  EXPECT_EQ(DrvGetRequestStatus(pack), 0);
  double out[2];
  EXPECT_EQ(DrvGetReadValues(pack, out, 2), 2);
  EXPECT_EQ(DrvPackStore(pack, values, 2), 0); // idle now
  EXPECT_EQ(notifier.calls, 1);
  EXPECT_EQ(DrvGetRequestStatus(pack), -9);
}

TEST_F(Packs, CountMismatchIsAnUnknownError) {
  CountingNotifier notifier;
  const std::uint8_t pack = Read(3, &notifier);
  const double values[] = {1, 2};
  // Two values cannot fill a pack of three, so the store takes none and completes the pack with
  // status -12.
  EXPECT_EQ(DrvPackStore(pack, values, 2), 0);
  EXPECT_EQ(notifier.calls, 1);
  EXPECT_EQ(notifier.status, -12);
  double error;
  ASSERT_EQ(DrvGetErrorValues(pack, &error, 1), 1);
  char text[256];
  DrvGetErrorText(error, text, sizeof text);
  EXPECT_STREQ(text, "Unknown error\n Area:M          Format:Word           Addr:40 (0x28)\n");
}

TEST_F(Packs, ErrorTextsAreReleasedLatestFirst) {
  double errors[3];
  for (double &error : errors) {
    const std::uint8_t pack = Read(1, nullptr);
    EXPECT_EQ(DrvPackError(pack, &kErrorProtocol, 1), 1);
    ASSERT_EQ(DrvGetErrorValues(pack, &error, 1), 1);
  }
  EXPECT_EQ(errors[0], 1);
  EXPECT_EQ(errors[2], 3);
  char text[256];
  for (int i = 2; i >= 0; --i) {
    text[0] = '\0';
    DrvGetErrorText(errors[i], text, sizeof text);
    EXPECT_EQ(std::strncmp(text, "Protocol error", 14), 0) << i;
  }
  // Texts 3, 2 and 1 were released in that order, which brings the index back down to 0.
  EXPECT_EQ(ErrorTextIndex, 0);
  // Reading an older text first releases the newest slot instead.
  const std::uint8_t a = Read(1, nullptr), b = Read(1, nullptr);
  DrvPackError(a, &kErrorProtocol, 1);
  DrvPackError(b, &kErrorProtocol, 1);
  double first, second;
  DrvGetErrorValues(a, &first, 1);
  DrvGetErrorValues(b, &second, 1);
  // Asking for a's text gives up b's slot, the newest, so the second call yields an empty text.
  DrvGetErrorText(first, text, sizeof text);
  DrvGetErrorText(second, text, sizeof text);
  EXPECT_STREQ(text, "");
}

} // namespace
