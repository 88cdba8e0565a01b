// Variable lists on the driver's own objects, without the TX thread: the
// test serves list reads itself against the probe's segments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/kernel/sync.h"
#include "plclink/driver/driver_settings.h"
#include "plclink/driver/plc_formats.h"
#include "plclink/driver/plc_system.h"
#include "plclink/driver/plc_transfer.h"
#include "plclink/driver/request_packs.h"
#include "plclink/driver/tx_service.h"
#include "plclink/driver/variable_lists.h"

// Checks variable lists in two stages. The ListBuild tests look at the blocks and the order that
// DrvListBuild makes from the listed items. The Lists tests go the whole way: Define hands over a
// list, DrvStartListRead queues a pack, Serve answers it on the calling thread from the memory
// behind m_, and the outcome is fetched as values or as an error text. Since nothing is served
// until the test says so, memory or the list itself can be changed between the start of a read and
// its answer.
extern "C" std::uint8_t *probe_segment(unsigned area, std::uint32_t *size);
// From the address sanitizer's run-time, when the build has it.
extern "C" __attribute__((weak)) std::size_t __sanitizer_get_current_allocated_bytes();

namespace {

constexpr std::uint16_t I = 0, M = 2;
constexpr std::uint16_t Bit = 0, Byte = 1, Word = 3, Short = 4, LReal = 8;

// One listed variable. The index counts elements from the offset: an LReal at offset 0 with index
// 2 means the eight bytes at 16.
struct Item {
  std::uint16_t area, format;
  std::uint32_t offset;
  std::uint32_t bit = 0;
  std::uint16_t index = 0;
  std::uint16_t group = 0;
};

// An expected block: count elements of one format, lying one after the other from offset on.
struct Block {
  std::uint16_t area, format;
  std::uint64_t offset;
  std::uint16_t count;
  std::uint32_t bit = 0;
  std::uint16_t group = 0;
};

// The descriptors and items of a list as the HMI hands them over.
struct Items {
  // Each list item points into vars, so vars gets its full size before an address is taken and
  // must not grow afterwards. The object has to outlive the call that receives the items.
  explicit Items(const std::vector<Item> &list) : vars(list.size()), items(list.size()) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      const Item &it = list[i];
      vars[i] = VarDescriptor{it.group, it.area, it.format, 0, it.offset, it.bit};
      items[i] = VarListItem{&vars[i], it.index, 0};
    }
  }
  std::uint16_t count() const { return std::uint16_t(items.size()); }
  std::vector<VarDescriptor> vars;
  std::vector<VarListItem> items;
};

std::vector<Item> Consecutive(std::uint16_t area, std::uint16_t format, std::uint32_t offset,
                              unsigned count, std::uint32_t step) {
  std::vector<Item> items;
  for (unsigned i = 0; i < count; ++i)
    items.push_back({area, format, offset + i * step});
  return items;
}

TEST(ListBuild, SortsAndMergesIntoBlocks) {
  // A block takes at most 120 elements here, whatever their size: 241 words give blocks at 0, 240
  // and 480. Bits count from 1, so bit 3 with index 12 lies 14 bits after bit 1 of byte 4, which
  // is bit 7 of byte 5. Items merge only where one begins exactly at the end of the one before;
  // duplicates, gaps and overlaps stay apart. Bits 2 and 1 of one byte keep the listed order, as
  // the bit number does not take part in sorting.
  struct Case {
    const char *what;
    std::vector<Item> items;
    std::vector<Block> blocks;
  } cases[] = {
      {"listed 14, 10, 12", {{M, Word, 14}, {M, Word, 10}, {M, Word, 12}}, {{M, Word, 10, 3}}},
      {"formats differ", {{M, Word, 10}, {M, Short, 12}}, {{M, Word, 10, 1}, {M, Short, 12, 1}}},
      {"element indices of one descriptor",
       {{I, Byte, 0, 0, 0}, {I, Byte, 0, 0, 1}, {I, Byte, 0, 0, 2}},
       {{I, Byte, 0, 3}}},
      {"an element index meets a plain item",
       {{M, LReal, 8}, {M, LReal, 0, 0, 2}, {M, LReal, 0}},
       {{M, LReal, 0, 3}}},
      {"121 bytes", Consecutive(M, Byte, 0, 121, 1), {{M, Byte, 0, 120}, {M, Byte, 120, 1}}},
      {"241 words",
       Consecutive(M, Word, 0, 241, 2),
       {{M, Word, 0, 120}, {M, Word, 240, 120}, {M, Word, 480, 1}}},
      {"bits 1 and 2 of one byte",
       {{M, Bit, 4, 2}, {M, Bit, 4, 1}},
       {{M, Bit, 4, 1, 2}, {M, Bit, 4, 1, 1}}},
      {"a bit's element index folds into offset and bit",
       {{M, Bit, 4, 8, 1}, {M, Bit, 4, 3, 12}},
       {{M, Bit, 5, 1, 1}, {M, Bit, 5, 1, 7}}},
      {"the same item twice", {{M, Word, 10}, {M, Word, 10}}, {{M, Word, 10, 1}, {M, Word, 10, 1}}},
      {"groups 1 and 2",
       {{M, Word, 12, 0, 0, 2}, {M, Word, 10, 0, 0, 1}},
       {{M, Word, 10, 1, 0, 1}, {M, Word, 12, 1, 0, 2}}},
      {"areas differ", {{M, Byte, 1}, {I, Byte, 0}}, {{I, Byte, 0, 1}, {M, Byte, 1, 1}}},
      {"a gap", {{M, Word, 10}, {M, Word, 13}}, {{M, Word, 10, 1}, {M, Word, 13, 1}}},
      {"overlapping words", {{M, Word, 10}, {M, Word, 11}}, {{M, Word, 10, 1}, {M, Word, 11, 1}}},
      {"a format outside the table", {{M, 17, 0}, {M, 17, 1}}, {{M, 17, 0, 1}, {M, 17, 1, 1}}},
      {"nothing", {}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Items items(c.items);
    DriverList list;
    ASSERT_TRUE(DrvListBuild(list, items.items.data(), items.count()));
    EXPECT_EQ(list.itemCount, std::int16_t(c.items.size()));
    // Fatal, because the loop below indexes the built blocks by the expected number of them.
    ASSERT_EQ(list.blockCount, std::int16_t(c.blocks.size()));
    for (std::size_t b = 0; b < c.blocks.size(); ++b) {
      SCOPED_TRACE("block " + std::to_string(b));
      const ListBlock &got = list.blocks[b];
      const Block &want = c.blocks[b];
      EXPECT_EQ(got.group, want.group);
      EXPECT_EQ(got.area, want.area);
      EXPECT_EQ(got.format, want.format);
      EXPECT_EQ(got.offset, want.offset);
      EXPECT_EQ(got.count, want.count);
      // The bit is compared for bit blocks only; in other formats its content does not matter to
      // the test.
      if (want.format == Bit) {
        EXPECT_EQ(got.bit, want.bit);
      }
    }
  }
}

// Items with equal keys keep the HMI's order, so that the two reads of a
// duplicate come back in the order listed.
TEST(ListBuild, EqualKeysKeepTheirOrder) {
  Items items({{M, Word, 10}, {M, Word, 4}, {M, Word, 10}, {M, Word, 4}});
  DriverList list;
  ASSERT_TRUE(DrvListBuild(list, items.items.data(), items.count()));
  // The order holds listed positions in sorted sequence: both items at offset 4 (positions 1 and
  // 3) come first, then both at offset 10 (0 and 2).
  EXPECT_EQ(std::vector<std::uint16_t>(list.order.get(), list.order.get() + 4),
            (std::vector<std::uint16_t>{1, 3, 0, 2}));
}

// Keeps each completion call in sequence, so a pack reported twice shows up as an extra entry.
struct RecordingNotifier final : RequestNotifier {
  struct Call {
    std::uint32_t pack, tag;
    std::int32_t status;
  };
  std::vector<Call> calls;
  void RequestDone(std::uint32_t p, std::uint32_t t, std::int32_t s) override {
    calls.push_back({p, t, s});
  }
};

// The weak symbol is null in a build without the sanitizer. The count is then 0 each time, and a
// comparison of two counts holds trivially.
std::size_t AllocatedBytes() {
  return __sanitizer_get_current_allocated_bytes ? __sanitizer_get_current_allocated_bytes() : 0;
}

class Lists : public ::testing::Test {
protected:
  // The mutex and the event are created before the packs, the lists and the PLC system are set up.
  // TearDown goes the other way and closes them last, when the system is stopped and the tables
  // are freed.
  void SetUp() override {
    DriverMutex = CreateMutex(nullptr, FALSE, nullptr);
    RequestEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    DrvPacksReset();
    DrvListsReset();
    StartPlcSystem(&SegmentCell[0], &SegmentCell[1], &SegmentCell[2], &SegmentCell[3],
                   &SegmentCell[4], &DriverSettingsRecord);
    std::uint32_t size;
    m_ = probe_segment(M, &size);
    // Cleared so that no test depends on values an earlier one wrote.
    std::memset(m_, 0, size);
    notifier_.calls.reserve(16); // no allocation of the test's own while it counts bytes
  }
  void TearDown() override {
    StopPlcSystem();
    DrvListsFree();
    DrvPacksFree();
    CloseHandle(DriverMutex);
    CloseHandle(RequestEvent);
    DriverMutex = RequestEvent = nullptr;
  }
  std::int16_t Define(std::uint8_t id, const std::vector<Item> &list) {
    // The descriptors are gone when this function returns, so later reads rest on what
    // DrvDefineList took over during the call.
    Items items(list);
    return DrvDefineList(items.items.data(), items.count(), id);
  }
  // Starts a read of the list and serves it as the TX thread would.
  std::uint8_t ReadNow(std::uint8_t id) {
    const std::uint16_t pack = DrvStartListRead(id, &notifier_);
    // Checked before the cast: the refusal code 0xFFFA would be cut to 250 and pass for a pack
    // number.
    EXPECT_LE(pack, 255);
    Serve(std::uint8_t(pack));
    return std::uint8_t(pack);
  }
  // Takes the second argument from the pack's own request, so packs can be served in whatever
  // sequence a test wants.
  void Serve(std::uint8_t pack) {
    DrvServeListRead(pack, std::uint8_t(DriverPacks[pack].request.group));
  }
  void SetWord(std::uint32_t offset, std::uint16_t value) { std::memcpy(m_ + offset, &value, 2); }
  // Fetching the error value frees the pack, so this works once per pack, and checks of its status
  // have to come first.
  std::string ErrorText(std::uint8_t pack) {
    double error = -1;
    EXPECT_EQ(DrvGetErrorValues(pack, &error, 1), 1);
    char text[256] = "";
    DrvGetErrorText(error, text, sizeof text);
    return text;
  }

  std::uint8_t *m_ = nullptr;
  RecordingNotifier notifier_;
};

TEST_F(Lists, ValuesComeBackInTheHmisOrderAndNeverPastMax) {
  SetWord(10, 1);
  SetWord(12, 2);
  SetWord(14, 3);
  ASSERT_EQ(Define(4, {{M, Word, 14}, {M, Word, 10}, {M, Word, 12}, {M, Byte, 14}}), 0);
  // The byte at 14 is the low byte of the word 3 stored there, so it reads 3 as well.
  const std::vector<double> all = {3, 1, 2, 3};
  // A max of 0 fetches nothing but still frees the pack, and a max of 6 gets just the four values
  // there are.
  for (std::uint16_t max : {0, 1, 2, 4, 6}) {
    SCOPED_TRACE(max);
    notifier_.calls.clear();
    const std::uint8_t pack = ReadNow(4);
    ASSERT_EQ(notifier_.calls.size(), 1u);
    EXPECT_EQ(notifier_.calls[0].pack, pack);
    EXPECT_EQ(notifier_.calls[0].tag, 4u);
    EXPECT_EQ(notifier_.calls[0].status, 0);
    // Exactly max values of room: the sanitizer sees any write beyond.
    auto values = std::make_unique<double[]>(max);
    const std::int16_t n = DrvGetReadValues(pack, values.get(), max);
    ASSERT_EQ(n, std::min<int>(max, 4));
    EXPECT_EQ(std::vector<double>(values.get(), values.get() + n),
              std::vector<double>(all.begin(), all.begin() + n));
    EXPECT_EQ(DrvGetRequestStatus(pack), -9);
  }
}

// Whatever the bytes, a list hands out bit for bit what single reads of its
// items give: signalling and quiet NaNs, -0, denormals and infinities of
// either width, at every alignment, in blocks and alone.
TEST_F(Lists, ValuesAreBitForBitThoseOfSingleReads) {
  const std::uint64_t patterns[] = {
      0x7FF0000000000001, // signalling NaN
      0x7FF8000000000123, 0x8000000000000000, 0x0000000000000001,
      0xFFF0000000000000, 0x7FEFFFFFFFFFFFFF,
      0x7F8000017FA00000, // signalling NaNs of single width
      0x80000000FFFFFFFF, 0x00FF7F8081FE0102,
  };
  // Nine patterns of 8 bytes repeat every 72 bytes, so the items below, 18 elements to a run, meet
  // them at many alignments.
  for (std::size_t at = 0; at + 8 <= 4096; at += 8)
    std::memcpy(m_ + at, &patterns[at / 8 % std::size(patterns)], 8);
  // Each format aligned (group 0) and one byte off (group 1), so that each
  // run merges into blocks; listed last first.
  const std::uint16_t formats[] = {Byte, 2, Word, Short, 5, 6, 7, LReal};
  // The group keeps the two runs of a format apart. In one group, the words at 0, 1, 2, 3 and so
  // on would overlap their neighbours in sorted order and none would merge.
  std::vector<Item> items;
  for (std::uint16_t format : formats)
    for (std::uint16_t group : {0, 1})
      for (std::uint32_t k = 0; k < 2 * std::size(patterns); ++k)
        items.push_back({M, format, group + k * FormatTable[format].elementSize, 0, 0, group});
  // The index carries the higher bits into the next byte: bit 5 of byte 53 with index 5 is bit 2
  // of byte 54.
  for (std::uint32_t bit = 1; bit <= 8; ++bit)
    items.push_back({M, Bit, 48 + bit, bit, std::uint16_t(bit)});
  std::reverse(items.begin(), items.end());
  ASSERT_EQ(Define(9, items), 0);
  std::vector<double> listed(items.size());
  ASSERT_EQ(DrvGetReadValues(ReadNow(9), listed.data(), std::uint16_t(listed.size())),
            std::int16_t(items.size()));
  // There are 296 items, more than a byte can number as packs at one time, so each single read is
  // fetched, and its pack freed, before the next one starts.
  for (std::size_t i = 0; i < items.size(); ++i) {
    Items one({items[i]});
    const std::uint8_t pack =
        std::uint8_t(DrvStartRead(&one.vars[0], items[i].index, 1, 0, nullptr));
    DriverTxServe();
    double single = 0;
    ASSERT_EQ(DrvGetReadValues(pack, &single, 1), 1);
    // Compared as bytes, because a NaN is unequal to itself and -0 equals 0 under ==.
    EXPECT_EQ(std::memcmp(&single, &listed[i], sizeof single), 0)
        << FormatName(items[i].format) << " at " << items[i].offset << ": " << single << " "
        << listed[i];
  }
}

// CheckResultValue looks at the first item as listed, not the first read.
TEST_F(Lists, CheckResultValueSeesTheFirstItem) {
  // Offset 14 is listed first but 10 is read first, so the two cases, with zero at one place and
  // then at the other, tell the listed order from the sorted one.
  ASSERT_EQ(Define(1, {{M, Word, 14}, {M, Word, 10}}), 0);
  struct Case {
    std::uint16_t at14, at10;
    std::int16_t result;
  } cases[] = {{0, 5, -16}, {7, 0, 0}};
  for (const Case &c : cases) {
    SetWord(14, c.at14);
    SetWord(10, c.at10);
    EXPECT_EQ(DrvCheckResultValue(ReadNow(1)), c.result);
  }
}

TEST_F(Lists, AFailedBlockFailsThePackOnceAndNamesItsOffset) {
  // One block of words at 4090 that runs past the end of M (4096 bytes),
  // a good byte before it and another failing block after it.
  ASSERT_EQ(Define(2, {{M, Word, 4094},
                       {M, Word, 4090},
                       {M, Byte, 0},
                       {M, Word, 4092},
                       {M, Word, 4096},
                       {M, Word, 5000}}),
            0);
  // Taken after Define, so the list's own memory is in both counts and only what the read
  // allocates can make a difference.
  const std::size_t before = AllocatedBytes();
  const std::uint8_t pack = ReadNow(2);
  ASSERT_EQ(notifier_.calls.size(), 1u);
  EXPECT_EQ(notifier_.calls[0].status, -12);
  EXPECT_EQ(DrvGetRequestStatus(pack), -12);
  double values[6];
  // Asking a failed pack for values gives -129 and leaves its error in place for ErrorText to
  // fetch.
  EXPECT_EQ(DrvGetReadValues(pack, values, 6), -129);
  // The text names the start of the first failing block, 4090, not the first listed item, 4094,
  // nor the word at 4096 that crosses the end. The later failure at 5000 adds neither a call nor a
  // text.
  EXPECT_EQ(ErrorText(pack),
            "Protocol error\n Area:M          Format:Word           Addr:4090 (0xFFA)\n");
  EXPECT_EQ(DrvGetRequestStatus(pack), -9);
  EXPECT_LE(AllocatedBytes(), before); // nothing of the read is left behind
}

TEST_F(Lists, TheFailedBlockMayLieBeyondBlock255) {
  std::vector<Item> items;
  for (std::uint32_t offset = 0; offset < 300; ++offset)
    items.push_back({M, Bit, offset, 1});
  // With a block for each bit, this one has index 300 counting from 0. Kept in a byte, that would
  // become 44, and the error would name address 44 instead of 5000.
  items.push_back({M, Bit, 5000, 1});
  ASSERT_EQ(Define(3, items), 0);
  const std::uint8_t pack = ReadNow(3);
  EXPECT_EQ(ErrorText(pack),
            "Protocol error\n Area:M          Format:Bit            Addr:5000 (0x1388)\n");
}

// Each read keeps its own values until they are fetched, and every read of
// a list reports to the notifier of the list's last start.
TEST_F(Lists, ReadsOfOneListKeepTheirOwnValues) {
  ASSERT_EQ(Define(5, {{M, Word, 20}}), 0);
  RecordingNotifier first;
  SetWord(20, 1);
  const std::uint8_t a = std::uint8_t(DrvStartListRead(5, &first));
  Serve(a);
  SetWord(20, 2);
  const std::uint8_t b = std::uint8_t(DrvStartListRead(5, &first));
  // This start comes before b is served, so b reports to notifier_ although it was started with
  // first.
  const std::uint8_t c = std::uint8_t(DrvStartListRead(5, &notifier_));
  Serve(b);
  Serve(c);
  EXPECT_EQ(first.calls.size(), 1u);
  EXPECT_EQ(notifier_.calls.size(), 2u);
  // Values are taken when a read is served, not when it starts: a was served while the word was 1,
  // b and c after it became 2.
  const std::pair<std::uint8_t, double> expected[] = {{a, 1}, {b, 2}, {c, 2}};
  for (const auto &[pack, want] : expected) {
    double value = 0;
    EXPECT_EQ(DrvGetReadValues(pack, &value, 1), 1);
    EXPECT_EQ(value, want);
  }
}

TEST_F(Lists, ARedefinedListFailsItsQueuedReads) {
  ASSERT_EQ(Define(6, {{M, Word, 100}, {M, Word, 30}}), 0);
  const std::uint8_t stale = std::uint8_t(DrvStartListRead(6, &notifier_));
  ASSERT_EQ(Define(6, {{M, Byte, 7}}), 0);
  m_[7] = 9;
  const std::uint8_t fresh = std::uint8_t(DrvStartListRead(6, &notifier_));
  // The stale pack was queued for the old definition. It must not be answered with the new list's
  // byte, so it fails, and its error names 30, the lowest offset of the old list.
  Serve(stale);
  Serve(fresh);
  ASSERT_EQ(notifier_.calls.size(), 2u);
  EXPECT_EQ(notifier_.calls[0].status, -12);
  EXPECT_EQ(notifier_.calls[1].status, 0);
  EXPECT_EQ(ErrorText(stale),
            "Unknown error\n Area:M          Format:Word           Addr:30 (0x1E)\n");
  double value = 0;
  EXPECT_EQ(DrvGetReadValues(fresh, &value, 1), 1);
  EXPECT_EQ(value, 9);
}

TEST_F(Lists, RefusedDefinitionsLeaveTheListUndefined) {
  VarDescriptor var{0, M, Word, 0, 0, 0};
  VarListItem nullVar[] = {{&var, 0, 0}, {nullptr, 0, 0}};
  // All entries share one descriptor, since only their number matters: 32768 is one more than a
  // signed 16-bit count can hold.
  std::vector<VarListItem> tooMany(32768, VarListItem{&var, 0, 0});
  struct Case {
    const char *what;
    VarListItem *items;
    std::uint16_t count;
    std::int16_t result;
  } cases[] = {
      {"null items", nullptr, 1, -7},
      {"a null descriptor", nullVar, 2, -7},
      {"32768 items", tooMany.data(), 32768, -5},
      {"no items", nullptr, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Defined anew for each case, so the refused start below shows that the failed call also took
    // away the earlier definition. An empty list returns 0 and yet leaves nothing to read.
    ASSERT_EQ(Define(8, {{M, Word, 0}}), 0);
    EXPECT_EQ(DrvDefineList(c.items, c.count, 8), c.result);
    EXPECT_EQ(DrvStartListRead(8, &notifier_), 0xFFFA);
  }
  EXPECT_EQ(DrvStartListRead(9, &notifier_), 0xFFFA); // never defined
  // The largest count that is accepted.
  EXPECT_EQ(DrvDefineList(tooMany.data(), 32767, 8), 0);
  EXPECT_NE(DrvStartListRead(8, &notifier_), 0xFFFA);
}

} // namespace
