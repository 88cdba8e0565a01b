/*
 * Checks the object dictionary, which ties an index and a handle to the address and size of a
 * variable. Calls by index search for the entry, while calls by handle go to it directly and
 * compare the index as a cross-check. Each test starts with a 4-byte object 500 and a 2-byte
 * object 501 behind the system's own entries, and looks at the variables themselves to see what a
 * call changed. Bad handles can also leave entries in the event log.
 */
#include <cstring>

#include "tests/plclink/kernel/fb_fixture.h"

namespace {

// Objects are added with 32-bit addresses, so this gives the full address only if the pointer
// value fits into 32 bits.
std::uint32_t AddressOf(const void *p) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

class FbObjectTest : public FbTest {
protected:
  void SetUp() override {
    FbTest::SetUp();
    ASSERT_EQ(FbObjectAdd(500, 4, AddressOf(&word_), &wordHandle_), kFbDone);
    ASSERT_EQ(FbObjectAdd(501, 2, AddressOf(&half_), &halfHandle_), kFbDone);
  }
  std::uint32_t word_ = 0x0F0F0000;
  std::uint16_t half_ = 0x1234;
  std::uint16_t wordHandle_ = 0;
  std::uint16_t halfHandle_ = 0;
};

TEST_F(FbObjectTest, AddFindReadWriteDelete) {
  // The system's own 29 objects hold handles 0 to 28, so the fixture's two get 29 and 30.
  EXPECT_EQ(wordHandle_, 29);
  EXPECT_EQ(system()->objectCount, 31);
  std::uint32_t address = 0;
  ASSERT_EQ(FbObjectFind(500, &address), kFbDone);
  EXPECT_EQ(address, AddressOf(&word_));

  const std::uint32_t value = 0xCAFEF00D;
  ASSERT_EQ(FbObjectWriteByIndex(500, &value), kFbDone);
  EXPECT_EQ(word_, value);
  std::uint16_t read = 0;
  ASSERT_EQ(FbObjectRead(halfHandle_, 501, &read), kFbDone);
  EXPECT_EQ(read, 0x1234);
  const std::uint16_t written = 0xBEEF;
  // Index 0 skips the cross-check that the read above passes with 501.
  ASSERT_EQ(FbObjectWrite(halfHandle_, 0, &written), kFbDone);
  EXPECT_EQ(half_, 0xBEEF);

  ASSERT_EQ(FbObjectDelete(500), kFbDone);
  EXPECT_EQ(FbObjectDelete(500), kFbObjectNotFound);
  EXPECT_EQ(FbObjectFind(500, &address), kFbObjectNotFound);
  EXPECT_EQ(FbObjectReadByIndex(500, &read), kFbObjectNotFound);
  EXPECT_EQ(FbObjectWriteByIndex(500, &read), kFbObjectNotFound);
  EXPECT_EQ(FbObjectRead(wordHandle_, 0, &read), kFbBadObjectHandle);
  EXPECT_EQ(system()->objectCount, 30);
  // The freed entry is taken again first.
  std::uint16_t handle = 0;
  ASSERT_EQ(FbObjectAdd(502, 4, AddressOf(&word_), &handle), kFbDone);
  EXPECT_EQ(handle, wordHandle_);
}

TEST_F(FbObjectTest, DuplicateIndexAddsASecondEntryButFindKeepsTheFirst) {
  std::uint32_t other = 0;
  std::uint16_t handle = 0;
  ASSERT_EQ(FbObjectAdd(500, 4, AddressOf(&other), &handle), kFbDone);
  EXPECT_NE(handle, wordHandle_);
  std::uint32_t address = 0;
  std::uint16_t found = 0;
  ASSERT_EQ(FbObjectFind(500, &address), kFbDone);
  ASSERT_EQ(FbObjectFindHandle(500, &found), kFbDone);
  EXPECT_EQ(address, AddressOf(&word_));
  EXPECT_EQ(found, wordHandle_);
  // Delete also takes the first match, which uncovers the second entry under the same index.
  ASSERT_EQ(FbObjectDelete(500), kFbDone);
  ASSERT_EQ(FbObjectFind(500, &address), kFbDone);
  EXPECT_EQ(address, AddressOf(&other));
}

TEST_F(FbObjectTest, DictionaryFull) {
  std::uint16_t handle = 0;
  while (system()->objectCount < kFbObjects) {
    ASSERT_EQ(FbObjectAdd(600, 4, AddressOf(&word_), &handle), kFbDone);
  }
  // Free entries are handed out upwards, so the one that fills the table gets the highest handle.
  EXPECT_EQ(handle, kFbObjects - 1);
  EXPECT_EQ(FbObjectAdd(601, 4, AddressOf(&word_), &handle), kFbDictionaryFull);
}

TEST_F(FbObjectTest, BitOperations) {
  // The word goes from 0x0F0F0000 to 0x0F0F0011, then to 0x000F0010. Setting the top bit gives
  // 0x800F0010, and clearing 0x000F0000 leaves 0x80000010.
  EXPECT_EQ(FbObjectSetBitsByIndex(500, 0x00000011), kFbDone);
  EXPECT_EQ(word_, 0x0F0F0011u);
  EXPECT_EQ(FbObjectClearBitsByIndex(500, 0x0F000001), kFbDone);
  EXPECT_EQ(word_, 0x000F0010u);
  EXPECT_EQ(FbObjectSetBits(wordHandle_, 500, 0x80000000), kFbDone);
  EXPECT_EQ(FbObjectClearBits(wordHandle_, 0, 0x000F0000), kFbDone);
  EXPECT_EQ(word_, 0x80000010u);

  // The calls run while the table is being built. The half handle with index 500 breaks two rules,
  // index and size, and the mismatch result shows that the index is checked first.
  const struct {
    FbError result;
    FbError expected;
  } cases[] = {
      {FbObjectSetBitsByIndex(501, 0xFFFF), kFbObjectNotFourBytes},
      {FbObjectClearBitsByIndex(501, 0xFFFF), kFbObjectNotFourBytes},
      {FbObjectSetBits(halfHandle_, 0, 0xFFFF), kFbObjectNotFourBytes},
      {FbObjectClearBits(halfHandle_, 501, 0xFFFF), kFbObjectNotFourBytes},
      {FbObjectSetBits(halfHandle_, 500, 0xFFFF), kFbObjectIndexMismatch},
      {FbObjectSetBitsByIndex(777, 1), kFbObjectNotFound},
      {FbObjectClearBits(250, 0, 1), kFbBadObjectHandle},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(c.result, c.expected);
  }
  EXPECT_EQ(half_, 0x1234);
}

TEST_F(FbObjectTest, BadHandles) {
  char buffer[32] = "ETS Implementation"; // room for the largest object, the name
  const struct {
    std::uint16_t handle;
    std::uint16_t index;
    FbError expected;
  } cases[] = {
      {250, 0, kFbBadObjectHandle}, {0xFFFF, 0, kFbBadObjectHandle},
      {200, 0, kFbBadObjectHandle}, {29, 501, kFbObjectIndexMismatch},
      {29, 500, kFbDone},           {0, 1, kFbDone},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(FbObjectRead(c.handle, c.index, buffer), c.expected) << c.handle;
    // Writes back what the read just fetched, so the accepted cases leave word_ and the system
    // name unchanged.
    EXPECT_EQ(FbObjectWrite(c.handle, c.index, buffer), c.expected) << c.handle;
  }
  EXPECT_EQ(FbObjectGetInfo(250, nullptr, nullptr, nullptr), kFbBadObjectHandle);
  EXPECT_EQ(FbObjectGetInfo(200, nullptr, nullptr, nullptr), kFbBadObjectHandle);
  // Without the diagnostics flag nothing is logged.
  EXPECT_EQ(FbEventLogPending(), 0);
}

TEST_F(FbObjectTest, DiagnosticsLogBadHandles) {
  system()->diagnostics = 1;
  char out[32];
  EXPECT_EQ(FbObjectRead(260, 0, out), kFbBadObjectHandle);
  EXPECT_EQ(FbObjectSetBits(201, 0, 0xAB), kFbBadObjectHandle);
  EXPECT_EQ(FbObjectRead(0, 0, out), kFbDone); // handle 0 is logged too
  EXPECT_EQ(FbObjectRead(wordHandle_, 0, out), kFbDone);

  // A logged read carries the buffer address as data, a logged bit operation its mask. The good
  // read through wordHandle_ adds no entry, so the log is empty after these three.
  const struct {
    std::uint16_t handle;
    std::uint32_t data;
  } expected[] = {{260, AddressOf(out)}, {201, 0xAB}, {0, AddressOf(out)}};
  for (const auto &e : expected) {
    FbEventLogEntry entry{};
    ASSERT_EQ(FbEventLogRead(&entry), kFbDone);
    EXPECT_EQ(entry.code, kFbEventBadObjectHandle);
    EXPECT_EQ(entry.subCode, 0);
    EXPECT_EQ(entry.length, 4);
    EXPECT_EQ(entry.wordParameter, e.handle);
    EXPECT_EQ(entry.data, e.data);
  }
  EXPECT_EQ(FbEventLogRead(nullptr), kFbEventLogEmpty);
}

TEST_F(FbObjectTest, GetInfo) {
  std::uint16_t index = 0;
  std::uint16_t size = 0;
  std::uint32_t data = 0;
  ASSERT_EQ(FbObjectGetInfo(wordHandle_, &index, &data, &size), kFbDone);
  EXPECT_EQ(index, 500);
  EXPECT_EQ(size, 4);
  // The data output is the current value of the object, not its address.
  EXPECT_EQ(data, word_);
  EXPECT_EQ(FbObjectGetInfo(halfHandle_, nullptr, nullptr, nullptr), kFbDone);
}

} // namespace
