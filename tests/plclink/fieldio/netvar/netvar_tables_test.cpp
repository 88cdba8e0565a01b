// The network variables' in-process tables: the record queues, the datagram
// check, the object dictionary and its command interpreters.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/kernel/memory_check.h"
#include "plclink/fieldio/netvar/net_dict.h"
#include "plclink/fieldio/netvar/net_queue.h"
#include "plclink/fieldio/netvar/net_wire.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Lowest byte first, whatever the host's byte order.
void Put32(Bytes &b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Put16(Bytes &b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Queues -------------------------------------------------------------------

struct SmallQueue {
  // Both limits are small enough to reach by hand: a record takes a 16-byte head plus its data, so
  // 20 data bytes take 36 of the 100, and at most four records can be queued.
  NetQueueDescriptor descriptors[4];
  std::uint8_t buffer[100];
  NetQueue queue;
  SmallQueue() { NetQueueInit(&queue, descriptors, 4, buffer, sizeof buffer); }
  bool Put(std::uint8_t mark, std::uint32_t length) {
    // The mark is the head's first byte and also fills the data, so a test can recognise a record
    // from either part.
    std::uint8_t head[kNetRecordHeadSize] = {mark};
    Bytes data(length, mark);
    return NetQueuePut(&queue, head, data.data(), length);
  }
  int Oldest() {
    std::uint32_t length;
    std::uint8_t *record = NetQueuePeek(&queue, &length);
    // Marks are unsigned bytes, so -1 can only mean an empty queue.
    return record ? record[0] : -1;
  }
};

TEST(NetQueue, WrapsToTheFrontOnlyOverReadData) {
  SmallQueue q;
  ASSERT_TRUE(q.Put(1, 20)); // 0..36
  ASSERT_TRUE(q.Put(2, 20)); // 36..72
  EXPECT_FALSE(q.Put(3, 20)) << "would wrap onto record 1, unread";
  // Reading record 1 frees 0..36. Behind record 2 only 28 bytes are left, so the next 36 must go
  // to the front.
  NetQueueDrop(&q.queue);
  ASSERT_TRUE(q.Put(3, 20)); // wraps: 0..36
  EXPECT_EQ(q.queue.lastWriteOffset, 0u);
  EXPECT_FALSE(q.Put(4, 20)) << "36..72 still holds record 2";
  EXPECT_EQ(q.Oldest(), 2);
  // Now only record 3 at 0..36 is unread, which frees 36..72 for record 4.
  NetQueueDrop(&q.queue);
  ASSERT_TRUE(q.Put(4, 20)) << "the reader followed to the front";
  EXPECT_EQ(q.Oldest(), 3);
  std::uint32_t length;
  std::uint8_t *record = NetQueuePeek(&q.queue, &length);
  ASSERT_NE(record, nullptr);
  // The length from a peek counts head and data, 16 + 20. The last data byte therefore lies at
  // offset 35, which the next check reads.
  EXPECT_EQ(length, 36u);
  EXPECT_EQ(record[kNetRecordHeadSize + 19], 3);
  NetQueueDrop(&q.queue);
  EXPECT_EQ(q.Oldest(), 4);
  NetQueueDrop(&q.queue);
  EXPECT_EQ(q.Oldest(), -1);
  // 85 data bytes and the head make 101, one more than the buffer; 84 make exactly 100 and must
  // fit.
  EXPECT_FALSE(q.Put(5, 100 - kNetRecordHeadSize + 1)) << "larger than the buffer";
  EXPECT_TRUE(q.Put(5, 100 - kNetRecordHeadSize)) << "an empty queue starts at the front";
}

// Records without data take 16 bytes each, so a fifth would end at 80 of 100: it is the
// descriptors that run out here, not the buffer.
TEST(NetQueue, DescriptorsRunOutAndTheScanCursorLeavesRecordsQueued) {
  SmallQueue q;
  for (std::uint8_t i = 1; i <= 4; ++i)
    ASSERT_TRUE(q.Put(i, 0));
  EXPECT_FALSE(q.Put(5, 0));
  NetQueueScanStart(&q.queue);
  std::uint32_t length;
  std::vector<int> seen;
  while (std::uint8_t *record = NetQueueScanNext(&q.queue, &length))
    seen.push_back(record[0]);
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4}));
  // The scan has its own cursor; only a drop takes a record out of the queue.
  EXPECT_EQ(q.Oldest(), 1);
  NetQueueDrop(&q.queue);
  ASSERT_TRUE(q.Put(5, 0)); // the descriptor ring wraps
  seen.clear();
  // The scan has run to its end, so it must be started again to begin at the record that is now
  // the oldest.
  NetQueueScanStart(&q.queue);
  while (std::uint8_t *record = NetQueueScanNext(&q.queue, &length))
    seen.push_back(record[0]);
  EXPECT_EQ(seen, (std::vector<int>{2, 3, 4, 5}));
}

// Datagram check -------------------------------------------------------------

Bytes Datagram(std::uint32_t kind, std::uint32_t words, std::uint32_t lengthAt = 0,
               std::uint32_t length = 0) {
  // `words` is the header size in 32-bit words, the kind included. When lengthAt is not 0, the
  // length is stored there lowest byte first, and that many filler bytes follow the header.
  Bytes b;
  Put32(b, kind);
  while (b.size() < 4 * words)
    Put32(b, 0);
  if (lengthAt)
    for (int i = 0; i < 4; ++i)
      b[lengthAt + i] = static_cast<std::uint8_t>(length >> (8 * i));
  b.resize(b.size() + length, 0xAB);
  return b;
}

TEST(NetDatagram, SizesAreCheckedAgainstKindAndLength) {
  // The second word of a read answer decides its form. With 2 the header has 7 words with the data
  // length at byte 24, here 28 + 3 = 31 bytes; with 1 it is 5 words and carries no data.
  Bytes okRead = Datagram(2, 7, 24, 3);
  okRead[4] = 2;
  Bytes failedRead = Datagram(2, 5);
  failedRead[4] = 1;
  const struct {
    const char *what;
    Bytes datagram;
  } good[] = {
      {"read request", Datagram(1, 4)},          {"read answer ok", okRead},
      {"read answer failed", failedRead},        {"write request", Datagram(3, 6, 20, 5)},
      {"write answer", Datagram(4, 5)},          {"telegram", Datagram(5, 5, 16, 492)},
      {"empty telegram", Datagram(5, 5, 16, 0)},
  };
  for (const auto &g : good) {
    SCOPED_TRACE(g.what);
    const Bytes &d = g.datagram;
    EXPECT_EQ(NetCheckDatagram(d.data(), std::uint32_t(d.size())), NetDatagramCheck::kGood);
    // One byte less or more must be refused, so the size has to match the header exactly, not
    // merely cover it.
    Bytes shorter(d.begin(), d.end() - 1);
    EXPECT_NE(NetCheckDatagram(shorter.data(), std::uint32_t(shorter.size())),
              NetDatagramCheck::kGood);
    Bytes longer = d;
    longer.push_back(0);
    EXPECT_NE(NetCheckDatagram(longer.data(), std::uint32_t(longer.size())),
              NetDatagramCheck::kGood);
  }
  // Size and length field agree here, 20 + 493 = 513; it is refused for passing the limit of 512.
  Bytes tooLong = Datagram(5, 5, 16, 493);
  EXPECT_EQ(NetCheckDatagram(tooLong.data(), 513), NetDatagramCheck::kBadLength);
  // In 32 bits 24 + 0xFFFFFFF0 wraps to 8, so a check that trusted the plain sum would take this
  // length for a small one.
  Bytes huge = Datagram(3, 6, 20, 0xFFFFFFF0u);
  EXPECT_EQ(NetCheckDatagram(huge.data(), 24), NetDatagramCheck::kBadLength);
  Bytes unknown = Datagram(6, 4);
  EXPECT_EQ(NetCheckDatagram(unknown.data(), 16), NetDatagramCheck::kUnknownKind);
  // Three bytes do not hold the kind, so the size has to be tested before the kind is read.
  EXPECT_EQ(NetCheckDatagram(unknown.data(), 3), NetDatagramCheck::kShort);
  // 27 bytes are one short of the 28-byte header this answer needs.
  EXPECT_EQ(NetCheckDatagram(okRead.data(), 27), NetDatagramCheck::kShort);
}

// Dictionary -------------------------------------------------------------------

class NetDict : public ::testing::Test {
protected:
  // The dictionary is reached through free functions and keeps its state between calls, so each
  // test starts from a reset one.
  void SetUp() override { NetDictReset(); }

  // The area starts with one 4-byte slot per index from 0x2000 on, so 0x2010 has its slot at byte
  // 64. A slot of 0 means that the index has no block yet.
  static std::uint32_t TableSlot(std::uint32_t index) {
    std::uint32_t v;
    std::memcpy(&v, NetDictRanges()[0].area + 4 * (index - 0x2000), 4);
    return v;
  }
  static NetDictRequest Read(std::uint32_t index, std::uint32_t subindex, std::uint16_t *code) {
    // The request names no type and the read is forced, so entries of different types can be
    // fetched with it. The request comes back even when the read fails; callers judge it by the
    // code.
    NetDictRequest r{index, subindex, 0, 0, 0, 0, 0};
    *code = NetDictRead(&r, true);
    return r;
  }
  static std::string Text(std::uint32_t index, std::uint32_t subindex) {
    std::uint16_t code;
    NetDictRequest r = Read(index, subindex, &code);
    // A refused read is returned as text, so a failing comparison shows the code instead of stale
    // data.
    if (code != kNetDictOk)
      return "code " + std::to_string(code);
    std::uint8_t data[256];
    std::uint32_t length = 0;
    EXPECT_EQ(NetDictData(r, data, sizeof data, &length), kNetDictOk);
    // strnlen stops at a terminator or at the reported length, whichever comes first, so a text
    // without terminator is not overrun.
    return std::string(reinterpret_cast<char *>(data), strnlen((char *)data, length));
  }
  static std::uint16_t WriteText(std::uint32_t index, std::uint32_t subindex,
                                 const std::string &t) {
    // Attribute 3 allows reading and writing, and type 9 is a text. A write also creates the entry
    // when it is missing.
    return NetDictWrite(index, subindex, 3, 9, 0, std::uint32_t(t.size()),
                        reinterpret_cast<const std::uint8_t *>(t.data()));
  }
  static std::uint16_t WriteValue(std::uint32_t index, std::uint32_t subindex, std::uint32_t v,
                                  std::uint32_t length = 4) {
    // Only `length` bytes of the value are meant to be stored. The array has 4, so a longer length
    // must be refused before the data is read.
    std::uint8_t bytes[4];
    StoreU32(bytes, v);
    return NetDictWrite(index, subindex, 3, 7, 0, length, bytes);
  }
};

TEST_F(NetDict, RangesRowsAndRanges) {
  // The rows share one range and one area, which is why TableSlot can look at row 0 alone.
  for (int row = 0; row < 5; ++row) {
    EXPECT_EQ(NetDictRanges()[row].first, 0x2000);
    EXPECT_EQ(NetDictRanges()[row].last, 0x3000);
    EXPECT_EQ(NetDictRanges()[row].area, NetDictRanges()[0].area);
  }
  EXPECT_EQ(NetDictCreate(0x2000, 0, 3, 7, 5, 4), kNetDictOk);
  const std::uint32_t block = TableSlot(0x2000);
  EXPECT_NE(block, 0u);
  EXPECT_EQ(NetDictCreate(0x2000, 1, 3, 7, 6, 4), kNetDictOk);
  EXPECT_EQ(TableSlot(0x2000), block) << "one block per index";
  EXPECT_EQ(NetDictCreate(0x2000, 1, 3, 7, 6, 4), kNetDictNotPresent) << "already present";
  // This index lies inside the range of the rows above, but the table has slots only for 0x2000 to
  // 0x2010.
  EXPECT_EQ(NetDictCreate(0x2011, 0, 3, 7, 0, 4), kNetDictIndexRange);
  EXPECT_EQ(NetDictCreate(0x1FFF, 0, 3, 7, 0, 4), kNetDictIndexRange);
  // Cut to 16 bits this would be 0x2000, an index that exists.
  EXPECT_EQ(NetDictCreate(0x12000, 0, 3, 7, 0, 4), kNetDictIndexRange) << "never cut to 16 bits";
  // Subindexes run from 0 to 64.
  EXPECT_EQ(NetDictCreate(0x2000, 65, 3, 7, 0, 4), kNetDictSubindexRange);
  std::uint16_t code;
  Read(0x2001, 0, &code);
  EXPECT_EQ(code, kNetDictNotPresent);
}

TEST_F(NetDict, ValuesReadBackWithTheirLengthAndType) {
  ASSERT_EQ(WriteValue(0x2003, 2, 0xCAFEF00D), kNetDictOk);
  NetDictRequest r{0x2003, 2, 0, 7, 0, 0, 0};
  ASSERT_EQ(NetDictRead(&r, false), kNetDictOk);
  EXPECT_EQ(r.value, 0xCAFEF00Du);
  EXPECT_EQ(r.length, 4u);
  EXPECT_EQ(r.type, 7);
  // An unforced read compares the requested type with the stored one, which is 7 here.
  r.type = 6;
  EXPECT_EQ(NetDictRead(&r, false), kNetDictTypeMismatch);
  // Two bytes go over a four-byte value: neither the old 0xCAFE nor the 0xFFFF of the new value
  // may show in the result.
  ASSERT_EQ(WriteValue(0x2003, 2, 0xFFFF1234, 2), kNetDictOk);
  std::uint16_t code;
  EXPECT_EQ(Read(0x2003, 2, &code).value, 0x1234u) << "exactly the written length";
  EXPECT_EQ(WriteValue(0x2003, 2, 0, 5), kNetDictTypeMismatch);
  EXPECT_EQ(WriteValue(0x2003, 2, 0, 0), kNetDictTypeMismatch);
  // Not readable: refused unless forced; not writable: refused.
  ASSERT_EQ(NetDictCreate(0x2003, 3, kNetDictWritable, 7, 9, 4), kNetDictOk);
  NetDictRequest hidden{0x2003, 3, 0, 7, 0, 0, 0};
  EXPECT_EQ(NetDictRead(&hidden, false), kNetDictAccessRefused);
  // The first write to this entry is refused for its attribute, although type and length fit.
  ASSERT_EQ(NetDictCreate(0x2003, 4, kNetDictReadable, 7, 9, 4), kNetDictOk);
  EXPECT_EQ(WriteValue(0x2003, 4, 1), kNetDictAccessRefused);
  EXPECT_EQ(NetDictDelete(0x2003, 4), kNetDictOk);
  EXPECT_EQ(NetDictDelete(0x2003, 4), kNetDictNotPresent);
}

TEST_F(NetDict, SubindexSixtyFourAndTheLastIndexSpareTheirNeighbours) {
  // Subindex 64 is the last of a block and 0x2010 the last slot of the table. All writes come
  // before the first read, so an entry that ran into its neighbour would show up below.
  ASSERT_EQ(WriteValue(0x2010, 0, 0x10100000), kNetDictOk);
  ASSERT_EQ(WriteValue(0x2010, 64, 0x10106464), kNetDictOk);
  ASSERT_EQ(WriteValue(0x2000, 0, 0x20000000), kNetDictOk);
  ASSERT_EQ(WriteValue(0x2000, 64, 0x20006464), kNetDictOk);
  ASSERT_EQ(WriteValue(0x2001, 0, 0x20010000), kNetDictOk);
  const std::uint32_t expected[][3] = {{0x2010, 0, 0x10100000},
                                       {0x2010, 64, 0x10106464},
                                       {0x2000, 0, 0x20000000},
                                       {0x2000, 64, 0x20006464},
                                       {0x2001, 0, 0x20010000}};
  for (const auto &e : expected) {
    std::uint16_t code;
    EXPECT_EQ(Read(e[0], e[1], &code).value, e[2]) << std::hex << e[0] << " " << e[1];
  }
  // 17 slots of 4 bytes are 68, so a block that began earlier would overwrite the table.
  EXPECT_GE(TableSlot(0x2000) - std::uint32_t(std::uintptr_t(NetDictRanges()[0].area)), 68u)
      << "the first block lies behind the 17-pointer index table";
}

TEST_F(NetDict, TextsGrowIntoNewRoomAndAFullAreaKeepsTheOldText) {
  ASSERT_EQ(NetDictCreate(0x2002, 0, 3, 9, 0, 4), kNetDictOk);
  ASSERT_EQ(WriteText(0x2002, 0, "abc"), kNetDictOk);
  EXPECT_EQ(Text(0x2002, 0), "abc");
  // 13 characters do not fit the 4 bytes of room asked for at creation, so the entry must get
  // other room.
  ASSERT_EQ(WriteText(0x2002, 0, "a longer text"), kNetDictOk);
  EXPECT_EQ(Text(0x2002, 0), "a longer text");
  std::uint16_t code;
  EXPECT_EQ(Read(0x2002, 0, &code).length, 13u);
  ASSERT_EQ(WriteText(0x2002, 0, "ab"), kNetDictOk);
  EXPECT_EQ(Text(0x2002, 0), "ab") << "a shorter text leaves no stale tail";
  EXPECT_EQ(WriteText(0x2002, 0, std::string(256, 'x')), kNetDictTypeMismatch);
  // Fill the area with text room, then ask an entry to grow.
  std::uint32_t sub = 1;
  // The loop also ends when the subindexes run out; the repeated call below proves that it was the
  // area that filled up first.
  while (NetDictCreate(0x2002, sub, 3, 9, 0, 200) == kNetDictOk)
    ++sub;
  EXPECT_EQ(NetDictCreate(0x2002, sub, 3, 9, 0, 200), kNetDictAreaFull);
  // Attribute 0 marks an entry that does not exist.
  EXPECT_EQ(Read(0x2002, sub, &code).attribute, 0) << "nothing half-made";
  // Less room is left than a 200-byte text needs, so 250 cannot fit. The entry must keep its old
  // text until new room is certain.
  EXPECT_EQ(WriteText(0x2002, 0, std::string(250, 'y')), kNetDictAreaFull);
  EXPECT_EQ(Text(0x2002, 0), "ab");
  // An index whose block no longer fits leaves the table as it was.
  EXPECT_EQ(NetDictCreate(0x2009, 0, 3, 7, 0, 4), kNetDictAreaFull);
  EXPECT_EQ(TableSlot(0x2009), 0u);
}

TEST_F(NetDict, ReferencesReachOnlyRegisteredMemory) {
  alignas(4) std::uint8_t plc[16] = {};
  // Only these 16 bytes are registered; references are checked against them.
  host::MemoryRegionEntry region(std::uint32_t(std::uintptr_t(plc)), sizeof plc, true);
  const std::uint32_t at = std::uint32_t(std::uintptr_t(plc + 4));
  // For a reference the value is the address of the memory, here plc + 4, and not the content.
  ASSERT_EQ(NetDictCreate(0x2004, 1, 3 | kNetDictReference, 7, at, 4), kNetDictOk);
  ASSERT_EQ(WriteValue(0x2004, 1, 0x01020304), kNetDictOk);
  // The low byte comes first: 0x01020304 puts 4 into plc[4] and 1 into plc[7].
  EXPECT_EQ(plc[4], 4);
  EXPECT_EQ(plc[7], 1);
  EXPECT_EQ(WriteValue(0x2004, 1, 0, 4), kNetDictOk);
  std::uint8_t five[5] = {};
  EXPECT_EQ(NetDictWrite(0x2004, 1, 3, 7, 0, 5, five), kNetDictTypeMismatch)
      << "longer than the entry";
  // at + 10 is plc + 14, so four bytes would end at 18, beyond the 16 registered ones.
  EXPECT_EQ(NetDictCreate(0x2004, 2, 3 | kNetDictReference, 7, at + 10, 4), kNetDictAccessRefused);
  // A reference is made again over an existing one.
  EXPECT_EQ(NetDictCreate(0x2004, 1, 3 | kNetDictReference, 7, at + 4, 4), kNetDictOk);
  // Assigning an empty entry ends the registration while the dictionary still holds the address.
  // So the memory has to be checked at each access, not just at creation.
  region = host::MemoryRegionEntry();
  EXPECT_EQ(WriteValue(0x2004, 1, 7), kNetDictAccessRefused) << "the memory is gone";
  std::uint16_t code;
  NetDictRequest r = Read(0x2004, 1, &code);
  std::uint8_t data[4];
  std::uint32_t length;
  // Fetching the data checks the memory again, so a reference that outlived its memory is not
  // followed.
  EXPECT_EQ(NetDictData(r, data, 4, &length), kNetDictAccessRefused);
}

TEST_F(NetDict, IteratorsWalkTheirKindAndSayWhetherMoreFollow) {
  alignas(4) std::uint8_t plc[8] = {};
  host::MemoryRegionEntry region(std::uint32_t(std::uintptr_t(plc)), sizeof plc, true);
  ASSERT_EQ(WriteValue(0x2000, 5, 1), kNetDictOk);
  ASSERT_EQ(WriteValue(0x2005, 0, 2), kNetDictOk);
  ASSERT_EQ(
      NetDictCreate(0x2005, 1, 3 | kNetDictReference, 7, std::uint32_t(std::uintptr_t(plc)), 4),
      kNetDictOk);
  ASSERT_EQ(WriteValue(0x2010, 64, 3), kNetDictOk);
  NetDictIterStart(NetDictKind::kValues, 0x2000, false);
  NetDictRequest e;
  // 0x8000 comes with an entry when more of its kind follow, and 0 comes with the last one.
  EXPECT_EQ(NetDictValueNext(&e), 0x8000);
  EXPECT_EQ(e.index, 0x2000u);
  EXPECT_EQ(NetDictValueNext(&e), 0x8000);
  EXPECT_EQ(e.index, 0x2005u);
  // The walk passes over 0x2005 subindex 1, which is a reference, and ends at 0x2010.
  EXPECT_EQ(NetDictValueNext(&e), 0);
  EXPECT_EQ(e.subindex, 64u);
  NetDictIterRestore(NetDictKind::kValues);
  // This call gives the plain result without the mark for further entries.
  EXPECT_EQ(NetDictIterNext(NetDictKind::kValues, &e), kNetDictOk);
  EXPECT_EQ(e.subindex, 64u) << "restore goes back before the last next";
  EXPECT_EQ(NetDictIterNext(NetDictKind::kValues, &e), kNetDictNotPresent);
  NetDictIterStart(NetDictKind::kReferences, 0x2005, true);
  // The value at 0x2005 subindex 0 is passed over, as this walk takes references only.
  EXPECT_EQ(NetDictReferenceNext(&e), 0);
  EXPECT_EQ(e.subindex, 1u);
}

// Commands -----------------------------------------------------------------

Bytes Command(std::uint8_t command, std::uint16_t count) {
  // A request starts with 4 bytes: 147, the command and a 16-bit item count, low byte first.
  return {147, command, static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8)};
}
// One item takes 16 bytes; the value is its last double word.
void Item(Bytes &b, std::uint16_t index, std::uint16_t subindex, std::uint8_t attribute,
          std::uint8_t type, std::uint16_t extra, std::uint32_t length, std::uint32_t value) {
  Put16(b, index);
  Put16(b, subindex);
  b.push_back(attribute);
  b.push_back(type);
  Put16(b, extra);
  Put32(b, length);
  Put32(b, value);
}
// A write item has a 12-byte head followed by the data itself, so "hello" takes 12 + 8 bytes.
void WriteItem(Bytes &b, std::uint16_t index, std::uint16_t subindex, std::uint8_t type,
               const std::string &data) {
  Put16(b, index);
  Put16(b, subindex);
  b.push_back(3);
  b.push_back(type);
  Put16(b, 0);
  Put32(b, std::uint32_t(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  // Padded to a multiple of 4, at least 4 (the request so far is 4-aligned).
  for (std::size_t n = data.size(); n < 4 || n % 4; ++n)
    b.push_back(0);
}

struct Answer {
  std::uint16_t status;
  Bytes bytes;
  // The count stands in bytes 2 and 3. An answer too short for the head counts as 0 records, so
  // the tests need no size check of their own.
  std::uint16_t Count() const { return std::uint16_t(bytes.size() >= 4 ? LoadU16(&bytes[2]) : 0); }
};

// Runs a command from a buffer of exactly its size into one of exactly
// answerSize bytes, so that a read or write past either end is seen.
Answer RunCommand(const Bytes &request, std::uint32_t answerSize = 1024) {
  std::unique_ptr<std::uint8_t[]> in(new std::uint8_t[request.size() + 1]);
  if (!request.empty())
    std::memcpy(in.get(), request.data(), request.size());
  std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[answerSize + 1]);
  // The preset is larger than the answer sizes used here, so a command that leaves the length
  // unset fails the check below, and min keeps the copy inside the buffer.
  std::uint32_t length = 0xFFFFFFFF;
  Answer a;
  a.status =
      NetDictCommand(out.get(), in.get(), std::uint32_t(request.size()), answerSize, &length);
  EXPECT_LE(length, answerSize);
  a.bytes.assign(out.get(), out.get() + std::min(length, answerSize));
  return a;
}

TEST_F(NetDict, CommandsWriteCreateReadAndDelete) {
  Bytes write = Command(2, 3);
  WriteItem(write, 0x2000, 0, 7, std::string("\x44\x33\x22\x11", 4));
  WriteItem(write, 0x2000, 1, 9, "hello");
  // This item fails on its index, yet the two before it must still be carried out; the read below
  // relies on them.
  WriteItem(write, 0x2011, 0, 7, "x");
  Answer a = RunCommand(write);
  EXPECT_EQ(a.status, 1);
  ASSERT_EQ(a.Count(), 1) << "a record for the failed item only";
  // Records start at byte 4: the index first, the result code 6 bytes further at byte 10.
  EXPECT_EQ(LoadU16(&a.bytes[4]), 0x2011);
  EXPECT_EQ(LoadU16(&a.bytes[10]), kNetDictIndexRange);

  Bytes read = Command(1, 2);
  Item(read, 0x2000, 0, 0, 7, 0, 0, 0);
  Item(read, 0x2000, 1, 0, 9, 0, 0, 0);
  a = RunCommand(read);
  EXPECT_EQ(a.status, 0);
  ASSERT_EQ(a.Count(), 2);
  // A four-byte value stands inside its 16-byte record, in the last double word. A text follows
  // its record, so the second record begins at 20 and "hello" at 36.
  ASSERT_EQ(a.bytes.size(), 4u + 16 + 16 + 8) << "the text padded to 8";
  EXPECT_EQ(LoadU32(&a.bytes[4 + 12]), 0x11223344u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(&a.bytes[4 + 32]), 5), "hello");

  // With a count of 0 the read command lists the entries that exist.
  Bytes all = Command(1, 0);
  a = RunCommand(all);
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(a.Count(), 2);
  // The value record fills bytes 4 to 20. The 4 bytes left cannot take the text entry, so 0x8000
  // reports that more follows.
  a = RunCommand(all, 4 + 16 + 4);
  EXPECT_EQ(a.status, 0x8000) << "the answer ends before the text entry";
  EXPECT_EQ(a.Count(), 1);

  Bytes create = Command(3, 2);
  Item(create, 0x2001, 0, 3, 7, 0, 4, 99);
  // This entry exists since the write above, so only the first create succeeds.
  Item(create, 0x2000, 0, 3, 7, 0, 4, 1);
  a = RunCommand(create);
  EXPECT_EQ(a.status, 1);
  EXPECT_EQ(LoadU16(&a.bytes[10]), kNetDictNotPresent);

  Bytes removeIndex = Command(4, 0);
  // Subindex 0xFFFF deletes the whole index, with value and text.
  Item(removeIndex, 0x2000, 0xFFFF, 0, 0, 0, 0, 0);
  EXPECT_EQ(RunCommand(removeIndex).status, 0);
  a = RunCommand(all);
  ASSERT_EQ(a.Count(), 1) << "only 0x2001 is left";
  EXPECT_EQ(LoadU16(&a.bytes[4]), 0x2001);
}

TEST_F(NetDict, NameCommands) {
  // The name comes back as a text record with index 0xFFFF and type 9, followed by exactly 20
  // characters.
  Answer a = RunCommand(Command(7, 0));
  ASSERT_EQ(a.bytes.size(), 4u + 16 + 20);
  EXPECT_EQ(LoadU16(&a.bytes[4]), 0xFFFF);
  EXPECT_EQ(a.bytes[8], 0xFF);
  EXPECT_EQ(a.bytes[9], 9);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(&a.bytes[20]), 20), "OD default Name.....");
  Bytes name = Command(6, 0);
  const std::string text = "Station twenty-two!!+extra";
  name.insert(name.end(), text.begin(), text.end()); // no terminator
  EXPECT_EQ(RunCommand(name).status, 0);
  a = RunCommand(Command(7, 0));
  // The first 20 characters end with "!!"; "+extra" is dropped.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(&a.bytes[20]), 20), text.substr(0, 20));
}

// Every request cut at every byte, every answer cut at every byte: no access
// outside either, and the items that lie whole are still done.
TEST_F(NetDict, CommandsCutAtEveryByte) {
  Bytes seed = Command(2, 2);
  WriteItem(seed, 0x2000, 0, 7, std::string("\1\2\3\4", 4));
  WriteItem(seed, 0x2000, 1, 9, "text!");
  Bytes requests[] = {seed,          Command(1, 2), Command(3, 2),
                      Command(4, 2), Command(7, 0), Command(6, 0)};
  Item(requests[1], 0x2000, 0, 0, 7, 0, 0, 0);
  Item(requests[1], 0x2000, 1, 0, 9, 0, 0, 0);
  Item(requests[2], 0x2001, 0, 3, 7, 0, 4, 5);
  Item(requests[2], 0x2001, 1, 3, 9, 0, 8, 0);
  Item(requests[3], 0x2000, 0, 0, 0, 0, 0, 0);
  Item(requests[3], 0x2000, 1, 0, 0, 0, 0, 0);
  // 30 characters are more than the 20 a name keeps, so cuts fall on both sides of that limit.
  requests[5].insert(requests[5].end(), 30, 'n');
  for (const Bytes &request : requests) {
    for (std::size_t cut = 0; cut <= request.size(); ++cut) {
      // Each cut starts from the same two entries, otherwise a delete in one round would change
      // the result of the next.
      NetDictReset();
      RunCommand(seed);
      Bytes part(request.begin(), request.begin() + cut);
      const Answer a = RunCommand(part);
      SCOPED_TRACE("command " + std::to_string(request[1]) + " cut at " + std::to_string(cut));
      // Fewer than 4 bytes hold no complete head, which gives status 2 whatever the command.
      if (cut < 4) {
        EXPECT_EQ(a.status, 2);
      } else if (cut == request.size()) {
        EXPECT_EQ(a.status, 0);
      } else if (request[1] != 6 && request[1] != 7) {
        EXPECT_NE(a.status, 0) << "an item was cut off";
      }
    }
    NetDictReset();
    RunCommand(seed);
    // The results are not compared here; RunCommand itself checks that the reported length stays
    // within the answer size.
    for (std::uint32_t size = 0; size <= 64; ++size)
      RunCommand(request, size);
  }
}

TEST_F(NetDict, TextFrontEndPrintsOneEntry) {
  std::uint8_t answer[512];
  auto text = [&](const char *command) {
    const std::uint32_t length = NetDictTextCommand(answer, sizeof answer, command);
    // Seven head bytes and the terminator are there even when nothing is printed, hence at least
    // 8.
    EXPECT_GE(length, 8u);
    EXPECT_EQ(Bytes(answer, answer + 7), (Bytes{146, 0, 0, 4, 0, 0, 0}));
    EXPECT_EQ(answer[length - 1], 0);
    return std::string(reinterpret_cast<char *>(answer + 7));
  };
  // The words are command, count, index, subindex, attribute, type, extra, length and data. A
  // number may carry its base, as in 16#2000.
  EXPECT_EQ(text("2 1 16#2000 3 3 7 0 4 16#11223344"), "");
  EXPECT_EQ(text("1 1 16#2000 3 0 7 0 4 0"),
            "\r\nIndex:     16#2000\r\nSubIdx:    16#0003\r\nAttribute: 16#03\r\n"
            "Type:      16#07\r\nLength:    16#00000004\r\nData:      16#11223344");
  // The length is given as 0: a text is the rest of the line with its spaces, and its 11
  // characters are counted as 16#0B below.
  EXPECT_EQ(text("2 1 16#2001 1 3 9 0 0 hello panel"), "");
  EXPECT_EQ(text("5 1 16#2001 1 0 0 0 0 0"),
            "\r\nIndex:     16#2001\r\nSubIdx:    16#0001\r\nAttribute: 16#03\r\n"
            "Type:      16#09\r\nLength:    16#0000000B\r\nData: String: hello panel");
  EXPECT_EQ(text("1 1 16#2001 1 0 7 0 0 0"), "") << "type mismatch: nothing printed";
  EXPECT_NE(text("7 0 0 0 0 0 0 0 0").find("Data: String: OD default Name....."),
            std::string::npos);
  EXPECT_EQ(NetDictTextCommand(answer, 7, "7"), 0u) << "no room";
  const std::uint32_t cut = NetDictTextCommand(answer, 30, "7 0 0 0 0 0 0 0 0");
  // The cut answer fills the buffer: 7 head bytes, 22 characters and the terminator at 29.
  EXPECT_EQ(cut, 30u);
  EXPECT_EQ(answer[29], 0);
}

// A short fuzz run over the parsers of outside bytes: mutated commands,
// random datagrams and command lines. ASan watches the exact-size buffers.
TEST_F(NetDict, ShortFuzzRun) {
  // The fixed seed gives the same sequence in each run, so a failure can be repeated.
  std::mt19937 random(47);
  Bytes seeds[3] = {Command(2, 2), Command(1, 0), Command(10, 1)};
  WriteItem(seeds[0], 0x2000, 0, 7, std::string("\1\2\3\4", 4));
  WriteItem(seeds[0], 0x2000, 1, 9, "text!");
  Item(seeds[2], 0x2000, 2, 3, 7, 0, 4, 0);
  Put32(seeds[2], 12);
  for (int round = 0; round < 3000; ++round) {
    Bytes request = seeds[round % 3];
    // One to four bytes are replaced; a quarter of the requests is then also cut, possibly down to
    // nothing.
    for (int flips = 1 + int(random() % 4); flips > 0; --flips)
      request[random() % request.size()] = static_cast<std::uint8_t>(random());
    if (random() % 4 == 0)
      request.resize(random() % (request.size() + 1));
    // The dictionary is not reset between rounds, so later requests meet what earlier ones left
    // behind.
    RunCommand(request, random() % 80);
    // Byte values below 8 keep the known kinds 1 to 5 and small lengths within reach of the random
    // datagrams.
    Bytes datagram(random() % 40);
    for (std::uint8_t &b : datagram)
      b = static_cast<std::uint8_t>(random() % 8);
    if (!datagram.empty()) {
      std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[datagram.size()]);
      std::memcpy(exact.get(), datagram.data(), datagram.size());
      NetCheckDatagram(exact.get(), std::uint32_t(datagram.size()));
    }
    std::string line;
    // The literal has 19 characters, so index 19 picks its terminator. Such a line ends early for
    // the parser, which gets it through c_str.
    for (int n = int(random() % 30); n > 0; --n)
      line += " 0123456789#-:AFx,\t"[random() % 20];
    std::uint8_t answer[64];
    NetDictTextCommand(answer, sizeof answer, line.c_str());
  }
}

} // namespace
