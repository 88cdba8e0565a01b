// The plug-in interface as the runtime calls it: by slot number through the
// object's table, with argument types written here independently of the
// header. A header whose operations were reordered or retyped fails.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "host/hmi/hmi_abi.h"

namespace {

// The object as raw memory: its first word is the address of its table.
template <class Fn> Fn Slot(void *object, int slot) {
  // Reads the object's first word as the table address and takes entry number slot from it.
  // Nothing checks the slot against the table's length, and the cast accepts whatever type the
  // caller names. The function found this way is a member function, so the caller must pass the
  // object itself as the first argument.
  return reinterpret_cast<Fn>((*static_cast<void ***>(object))[slot]);
}

using OpenFn = std::int16_t (*)(void *, void *, std::uint32_t, std::uint32_t);
using NoArgFn = std::int16_t (*)(void *);
using DefineListFn = std::int16_t (*)(void *, void *, std::uint16_t, std::uint8_t);
using StartListReadFn = std::uint16_t (*)(void *, std::uint8_t, void *);
using StartReadFn = std::uint16_t (*)(void *, void *, std::uint16_t, std::uint16_t, std::uint8_t,
                                      void *);
using FetchFn = std::int16_t (*)(void *, std::uint8_t, double *, std::uint16_t);
using ErrorTextFn = std::int16_t (*)(void *, double, char *, std::uint16_t);
using MaxCountFn = std::uint32_t (*)(void *, void *);
using FormatBitsFn = std::uint16_t (*)(void *, void *);
using StartWriteFn = std::uint16_t (*)(void *, double *, std::uint16_t, void *, std::uint16_t,
                                       std::uint8_t, void *);
using PackFn = std::int16_t (*)(void *, std::uint8_t);
using DefineBlockReadFn = std::int16_t (*)(void *, std::uint32_t, void *, std::uint16_t,
                                           std::uint32_t);
using DefineBlockWriteFn = std::int16_t (*)(void *, std::uint32_t, void *, std::uint16_t);
using ChannelFn = std::int16_t (*)(void *, std::uint32_t);
using ReadBlockDataFn = std::int16_t (*)(void *, std::uint32_t, std::uint8_t *, std::uint32_t,
                                         std::uint32_t);
using BlockWriteResultFn = std::int16_t (*)(void *, std::uint32_t, double *, std::uint16_t);
using RestartFn = std::uint16_t (*)(void *, std::uint32_t);
using VersionFn = std::int16_t (*)(void *, void *);
using StatusTextFn = char *(*)(void *);
using DestroyFn = void *(*)(void *, std::uint32_t);
using RequestDoneFn = void (*)(void *, std::uint32_t, std::uint32_t, std::int32_t);

// A driver built from the header that records which operation ran and with
// what; each returns its slot number plus 100.
struct Call {
  // Position in the runtime's table, counted from 0.
  int slot;
  // Arguments in declaration order, without the object. They are widened to double so that
  // integers, addresses and real numbers fit in one vector; whole numbers up to 2^53 survive this
  // exactly, so comparing with == is sound.
  std::vector<double> args;
};

// The slot numbers given to Log are written out by hand, while the table itself follows the order
// in which the header declares its operations. The order of the overrides here has no influence on
// the table. If the header swapped two operations, a call through slot 5 would log 6, and the
// comparison in the test would fail.
class RecordingDriver final : public ProtocolDriver {
public:
  std::vector<Call> calls;

  // Appends one record and returns 100 plus the slot, so slot 7 gives 107. The offset keeps slot 0
  // apart from a plain zero result.
  std::int16_t Log(int slot, std::vector<double> args) {
    calls.push_back({slot, std::move(args)});
    return std::int16_t(100 + slot);
  }
  // Turns an address into a number that can stand in the argument list beside the integers.
  // Nothing is read through the pointer, so tests may pass the address of any object.
  static double P(const void *p) { return double(reinterpret_cast<std::uintptr_t>(p)); }

  std::int16_t Open(DriverConfig *c, std::uint32_t b, std::uint32_t p) override {
    return Log(0, {P(c), double(b), double(p)});
  }
  std::int16_t Close() override { return Log(1, {}); }
  std::int16_t DefineList(VarListItem *i, std::uint16_t c, std::uint8_t l) override {
    return Log(2, {P(i), double(c), double(l)});
  }
  std::uint16_t StartListRead(std::uint8_t l, RequestNotifier *n) override {
    return Log(3, {double(l), P(n)});
  }
  std::uint16_t StartRead(VarDescriptor *v, std::uint16_t i, std::uint16_t c, std::uint8_t t,
                          RequestNotifier *n) override {
    return Log(4, {P(v), double(i), double(c), double(t), P(n)});
  }
  std::int16_t GetReadValues(std::uint8_t p, double *v, std::uint16_t m) override {
    return Log(5, {double(p), P(v), double(m)});
  }
  std::int16_t GetErrorValues(std::uint8_t p, double *v, std::uint16_t m) override {
    return Log(6, {double(p), P(v), double(m)});
  }
  std::int16_t GetErrorText(double e, char *t, std::uint16_t s) override {
    // The error value goes in unrounded, so a parameter retyped to an integer would lose the
    // fraction of 12.75 and be noticed.
    return Log(7, {e, P(t), double(s)});
  }
  // Log returns 16 bits; the cast widens 108 to the 32-bit result that this operation has in the
  // table.
  std::uint32_t GetMaxCount(VarDescriptor *v) override { return std::uint32_t(Log(8, {P(v)})); }
  std::uint16_t GetFormatBits(VarDescriptor *v) override { return Log(9, {P(v)}); }
  std::uint16_t StartWrite(double *v, std::uint16_t c, VarDescriptor *d, std::uint16_t i,
                           std::uint8_t t, RequestNotifier *n) override {
    return Log(10, {P(v), double(c), P(d), double(i), double(t), P(n)});
  }
  std::int16_t CheckResultValue(std::uint8_t p) override { return Log(11, {double(p)}); }
  std::int16_t GetRequestStatus(std::uint8_t p) override { return Log(12, {double(p)}); }
  std::int16_t DefineBlockRead(std::uint32_t c, VarDescriptor *v, std::uint16_t s,
                               std::uint32_t m) override {
    return Log(13, {double(c), P(v), double(s), double(m)});
  }
  std::int16_t DefineBlockWrite(std::uint32_t c, VarDescriptor *v, std::uint16_t s) override {
    return Log(14, {double(c), P(v), double(s)});
  }
  std::int16_t StartBlockTransfer(std::uint32_t c) override { return Log(15, {double(c)}); }
  std::int16_t ReadBlockData(std::uint32_t c, std::uint8_t *b, std::uint32_t f,
                             std::uint32_t s) override {
    return Log(16, {double(c), P(b), double(f), double(s)});
  }
  std::int16_t PollBlockTransfer(std::uint32_t c) override { return Log(17, {double(c)}); }
  std::int16_t GetBlockWriteResult(std::uint32_t c, double *v, std::uint16_t m) override {
    return Log(18, {double(c), P(v), double(m)});
  }
  std::uint16_t RestartBlockTransfer(std::uint32_t c) override { return Log(19, {double(c)}); }
  std::int16_t CompleteBlockTransfer(std::uint32_t c) override { return Log(20, {double(c)}); }
  std::int16_t GetDriverVersion(DriverVersionRecord *r) override { return Log(21, {P(r)}); }
  // A text pointer can't carry the usual 100 plus slot. The call is logged, its result is dropped,
  // and the test turns the text "ok" into 122 itself.
  char *GetStatusText() override {
    Log(22, {});
    return status;
  }
  // Hands back the object without freeing it, because the test keeps the driver on its stack and
  // goes on using it. The test recognises the call by comparing the returned address with the
  // object's own.
  ProtocolDriver *Destroy(std::uint32_t f) override {
    Log(23, {double(f)});
    return this;
  }
  // An array that can be written to, since GetStatusText returns a pointer to non-const char.
  char status[4] = "ok";
};

// Fills the records by name and then looks at their raw bytes, so a moved field or changed padding
// is caught even when setters and getters still agree with each other.
TEST(HmiAbi, RecordsHaveTheirFixedLayout) {
  DriverConfig config{};
  config.SetU32(DriverConfig::kBoardAddress, 0x12345678);
  config.SetU32(DriverConfig::kComSpeed, 38400);
  config.SetU32(DriverConfig::kCanBaudRate, 500000);
  config.SetU8(DriverConfig::kDriverId, 26);
  // Looking at the record as bytes gives the positions directly, including 32-bit fields that
  // start at odd offsets such as 275 and 279.
  const auto *bytes = reinterpret_cast<const std::uint8_t *>(&config);
  EXPECT_EQ(bytes[259], 26);
  // Numbers lie with their low byte first: 0x12345678 occupies bytes 270 to 273 as 78 56 34 12,
  // and the two ends are enough to show both position and order.
  EXPECT_EQ(bytes[270], 0x78);
  EXPECT_EQ(bytes[273], 0x12);
  // 38400 is 0x9600, so byte 275 holds 0x00 and byte 276 holds 0x96. The shift binds tighter than
  // the bitwise or, so no brackets are needed.
  EXPECT_EQ(bytes[275] | bytes[276] << 8, 38400);
  // 500000 is 0x07A120 and needs three bytes: 0x20, 0xA1 and 0x07.
  EXPECT_EQ(bytes[279] | bytes[280] << 8 | bytes[281] << 16, 500000);
  EXPECT_EQ(config.boardAddress(), 0x12345678u);

  VarDescriptor var{};
  var.area = 2;
  var.format = 3;
  // Four different bytes, so that the checks on raw[8] and raw[11] can tell the low end (4) from
  // the high end (1).
  var.offset = 0x01020304;
  var.bit = 5;
  std::uint8_t raw[16];
  // Copies the first 16 bytes, so the descriptor has to be at least that long.
  std::memcpy(raw, &var, sizeof raw);
  EXPECT_EQ(raw[2], 2);
  EXPECT_EQ(raw[4], 3);
  EXPECT_EQ(raw[8], 4);
  EXPECT_EQ(raw[11], 1);
  EXPECT_EQ(raw[12], 5);
}

// Calls each of the 24 slots once and checks three things: the result, which operation answered,
// and the arguments it received. A new operation needs a function type above, an override in
// RecordingDriver and a row here.
TEST(HmiAbi, EverySlotReachesItsOperation) {
  RecordingDriver driver;
  // The driver has a single base class, so its address is also the address of the interface and of
  // the table pointer. Slot 23 is compared with this same pointer.
  void *self = &driver;
  // These variables lend only their addresses, in place of descriptors, notifiers and records. The
  // driver doesn't look inside them, so their types and contents don't matter, and neither do
  // those of the buffers below.
  int p1 = 0, p2 = 0, p3 = 0;
  double values[2];
  char text[8];
  std::uint8_t buffer[4];
  const double a = RecordingDriver::P(&p1), b = RecordingDriver::P(&p2),
               c = RecordingDriver::P(&p3), v = RecordingDriver::P(values),
               t = RecordingDriver::P(text), u = RecordingDriver::P(buffer);

  // The expected arguments leave out the object. Several numbers are picked to expose a wrong
  // width or sign: 70000 cut to 16 bits would arrive as 4464, 200 read as a signed byte as -56,
  // and 65535 read as a signed 16-bit value as -1. Neighbouring arguments differ, so a swapped
  // pair shows too.
  struct Case {
    int slot;
    // Wraps calls with different signatures in one type; results of other types are brought to int
    // inside the lambda.
    std::function<int()> call;
    std::vector<double> args;
  } cases[] = {
      {0, [&] { return Slot<OpenFn>(self, 0)(self, &p1, 7, 1); }, {a, 7, 1}},
      {1, [&] { return Slot<NoArgFn>(self, 1)(self); }, {}},
      {2, [&] { return Slot<DefineListFn>(self, 2)(self, &p1, 300, 9); }, {a, 300, 9}},
      {3, [&] { return Slot<StartListReadFn>(self, 3)(self, 200, &p2); }, {200, b}},
      {4,
       [&] { return Slot<StartReadFn>(self, 4)(self, &p1, 3, 120, 77, &p2); },
       {a, 3, 120, 77, b}},
      {5, [&] { return Slot<FetchFn>(self, 5)(self, 255, values, 2); }, {255, v, 2}},
      {6, [&] { return Slot<FetchFn>(self, 6)(self, 1, values, 65535); }, {1, v, 65535}},
      {7, [&] { return Slot<ErrorTextFn>(self, 7)(self, 12.75, text, 8); }, {12.75, t, 8}},
      {8, [&] { return int(Slot<MaxCountFn>(self, 8)(self, &p1)); }, {a}},
      {9, [&] { return Slot<FormatBitsFn>(self, 9)(self, &p2); }, {b}},
      {10,
       [&] { return Slot<StartWriteFn>(self, 10)(self, values, 2, &p1, 5, 254, &p3); },
       {v, 2, a, 5, 254, c}},
      {11, [&] { return Slot<PackFn>(self, 11)(self, 17); }, {17}},
      {12, [&] { return Slot<PackFn>(self, 12)(self, 18); }, {18}},
      {13,
       [&] { return Slot<DefineBlockReadFn>(self, 13)(self, 70000, &p1, 12, 5); },
       {70000, a, 12, 5}},
      {14, [&] { return Slot<DefineBlockWriteFn>(self, 14)(self, 3, &p2, 40); }, {3, b, 40}},
      {15, [&] { return Slot<ChannelFn>(self, 15)(self, 4); }, {4}},
      {16,
       [&] { return Slot<ReadBlockDataFn>(self, 16)(self, 5, buffer, 128, 64); },
       {5, u, 128, 64}},
      {17, [&] { return Slot<ChannelFn>(self, 17)(self, 6); }, {6}},
      {18, [&] { return Slot<BlockWriteResultFn>(self, 18)(self, 7, values, 9); }, {7, v, 9}},
      {19, [&] { return Slot<RestartFn>(self, 19)(self, 8); }, {8}},
      {20, [&] { return Slot<ChannelFn>(self, 20)(self, 9); }, {9}},
      {21, [&] { return Slot<VersionFn>(self, 21)(self, &p3); }, {c}},
      {22,
       [&] { return std::strcmp(Slot<StatusTextFn>(self, 22)(self), "ok") == 0 ? 122 : 0; },
       {}},
      {23, [&] { return Slot<DestroyFn>(self, 23)(self, 1) == self ? 123 : 0; }, {1}},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.slot);
    // Without this the records of earlier rows would remain, and the count of one and the index 0
    // below would refer to the wrong call.
    driver.calls.clear();
    EXPECT_EQ(test.call(), 100 + test.slot);
    // Has to stop the test on failure, because the next two lines index the first record.
    ASSERT_EQ(driver.calls.size(), 1u);
    EXPECT_EQ(driver.calls[0].slot, test.slot);
    EXPECT_EQ(driver.calls[0].args, test.args);
  }
}

// The runtime's completion object seen from a driver: slot 0 with the pack,
// the tag and the status.
TEST(HmiAbi, NotifierSlotZeroIsRequestDone) {
  // Starts from zeros, so values that did not arrive can't pass for the expected ones. Being
  // derived from the header's RequestNotifier, it gets its table from the same declaration that
  // drivers call through.
  struct Recorder final : RequestNotifier {
    std::uint32_t pack = 0, tag = 0;
    std::int32_t status = 0;
    void RequestDone(std::uint32_t p, std::uint32_t t, std::int32_t s) override {
      pack = p;
      tag = t;
      status = s;
    }
  } recorder;
  // The negative status shows that the last parameter is signed; 255 and 7 differ, so an exchange
  // of pack and tag would be seen.
  Slot<RequestDoneFn>(&recorder, 0)(&recorder, 255, 7, -12);
  EXPECT_EQ(recorder.pack, 255u);
  EXPECT_EQ(recorder.tag, 7u);
  EXPECT_EQ(recorder.status, -12);
}

} // namespace
