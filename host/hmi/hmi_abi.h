#pragma once
// The binary interface between the HMI runtime and its plug-ins: the protocol
// driver object the runtime drives by slot number, the completion object the
// driver calls back, the records both sides fill, and the tag functions the
// runtime exports to extension plug-ins. Both sides are built against this one
// header; the layouts below are fixed and checked at compile time.

#include <cstddef>
#include <cstdint>

// One PLC variable as the runtime names it. Little-endian, no gaps.
struct VarDescriptor {
  std::uint16_t group;  // keeps list blocks apart; never part of the address
  std::uint16_t area;   // area table id, 0 to 4
  std::uint16_t format; // format table id, 0 to 16
  std::uint16_t unused;
  std::uint32_t offset; // byte offset in the area
  std::uint32_t bit;    // bit number from 1 (Bit format only); may exceed 8
};
static_assert(sizeof(VarDescriptor) == 16, "VarDescriptor is 16 bytes");
static_assert(offsetof(VarDescriptor, group) == 0, "VarDescriptor.group");
static_assert(offsetof(VarDescriptor, area) == 2, "VarDescriptor.area");
static_assert(offsetof(VarDescriptor, format) == 4, "VarDescriptor.format");
static_assert(offsetof(VarDescriptor, offset) == 8, "VarDescriptor.offset");
static_assert(offsetof(VarDescriptor, bit) == 12, "VarDescriptor.bit");

// One element of a variable list: each item yields one value.
struct VarListItem {
  VarDescriptor *var;
  std::uint16_t index; // element of the variable this item reads
  std::uint16_t unused;
};
static_assert(sizeof(void *) == 4, "the plug-in interface is 32-bit");
static_assert(sizeof(VarListItem) == 8, "VarListItem is 8 bytes");
static_assert(offsetof(VarListItem, var) == 0, "VarListItem.var");
static_assert(offsetof(VarListItem, index) == 4, "VarListItem.index");

// What a protocol driver reports about itself. The driver writes the header
// and a NUL-terminated name; the caller provides the room.
struct DriverVersionRecord {
  std::uint8_t major;
  std::uint8_t minor;
  std::uint16_t build;
  std::uint32_t driverType;
  char name[84];
};
static_assert(sizeof(DriverVersionRecord) == 92, "DriverVersionRecord is 92 bytes");
static_assert(offsetof(DriverVersionRecord, minor) == 1, "DriverVersionRecord.minor");
static_assert(offsetof(DriverVersionRecord, build) == 2, "DriverVersionRecord.build");
static_assert(offsetof(DriverVersionRecord, driverType) == 4, "DriverVersionRecord.driverType");
static_assert(offsetof(DriverVersionRecord, name) == 8, "DriverVersionRecord.name");

// The configuration record the runtime passes to Open. The driver reads only
// bytes 259 to 283; its u32 fields are unaligned, so the record is kept as
// bytes and read and written field by field, little-endian.
class DriverConfig {
public:
  static constexpr std::size_t kDriverId = 259;
  static constexpr std::size_t kAreaPresent = 260; // five bytes: I, Q, M, P, GV
  static constexpr std::size_t kComPort = 265;
  static constexpr std::size_t kStopBits = 266;
  static constexpr std::size_t kIrq = 267;
  static constexpr std::size_t kLptNumber = 268;
  static constexpr std::size_t kCanBoardKind = 269;
  static constexpr std::size_t kBoardAddress = 270;
  static constexpr std::size_t kParity = 274;
  static constexpr std::size_t kComSpeed = 275;
  static constexpr std::size_t kCanBaudRate = 279;
  static constexpr std::size_t kCanNodeAddress = 283;
  static constexpr std::size_t kSize = 284;

  std::uint8_t U8(std::size_t at) const { return bytes_[at]; }
  void SetU8(std::size_t at, std::uint8_t value) { bytes_[at] = value; }
  std::uint32_t U32(std::size_t at) const {
    return std::uint32_t(bytes_[at]) | std::uint32_t(bytes_[at + 1]) << 8 |
           std::uint32_t(bytes_[at + 2]) << 16 | std::uint32_t(bytes_[at + 3]) << 24;
  }
  void SetU32(std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
      bytes_[at + i] = std::uint8_t(value >> (8 * i));
  }

  std::uint8_t driverId() const { return U8(kDriverId); }
  std::uint8_t areaPresent(unsigned area) const { return U8(kAreaPresent + area); }
  std::uint8_t comPort() const { return U8(kComPort); }
  std::uint8_t stopBits() const { return U8(kStopBits); }
  std::uint8_t irq() const { return U8(kIrq); }
  std::uint8_t lptNumber() const { return U8(kLptNumber); }
  std::uint8_t canBoardKind() const { return U8(kCanBoardKind); }
  std::uint32_t boardAddress() const { return U32(kBoardAddress); }
  char parity() const { return char(U8(kParity)); }
  std::uint32_t comSpeed() const { return U32(kComSpeed); }
  std::uint32_t canBaudRate() const { return U32(kCanBaudRate); }
  std::uint8_t canNodeAddress() const { return U8(kCanNodeAddress); }

private:
  std::uint8_t bytes_[kSize];
};
static_assert(sizeof(DriverConfig) == DriverConfig::kSize, "DriverConfig is a plain byte record");
static_assert(DriverConfig::kAreaPresent + 5 == DriverConfig::kComPort &&
                  DriverConfig::kCanBoardKind + 1 == DriverConfig::kBoardAddress &&
                  DriverConfig::kBoardAddress + 4 == DriverConfig::kParity &&
                  DriverConfig::kParity + 1 == DriverConfig::kComSpeed &&
                  DriverConfig::kComSpeed + 4 == DriverConfig::kCanBaudRate &&
                  DriverConfig::kCanBaudRate + 4 == DriverConfig::kCanNodeAddress &&
                  DriverConfig::kCanNodeAddress + 1 == DriverConfig::kSize,
              "DriverConfig fields follow each other without gaps");
static_assert(alignof(DriverConfig) == 1, "DriverConfig has no alignment of its own");

// The runtime's completion object. Slot 0 is the only operation a driver
// calls: pack number, the request's tag (or list id) and 0 for done or -12
// for a failed pack. The driver never deletes it.
class RequestNotifier {
public:
  virtual void RequestDone(std::uint32_t pack, std::uint32_t tag, std::int32_t status) = 0;

protected:
  ~RequestNotifier() = default;
};

// The protocol driver object. The runtime calls these 24 operations by slot,
// so their order is the interface. Slot 23 is the deleting destructor of the
// driver's object model: it frees the object when bit 0 of flags is set and
// returns the object pointer. It is an ordinary virtual function because a
// C++ virtual destructor would take two slots.
class ProtocolDriver {
public:
  virtual std::int16_t Open(DriverConfig *config, std::uint32_t blockChannels,
                            std::uint32_t printConfig) = 0; // 0
  virtual std::int16_t Close() = 0;                         // 1
  virtual std::int16_t DefineList(VarListItem *items, std::uint16_t count,
                                  std::uint8_t listId) = 0;                                // 2
  virtual std::uint16_t StartListRead(std::uint8_t listId, RequestNotifier *notifier) = 0; // 3
  virtual std::uint16_t StartRead(VarDescriptor *var, std::uint16_t index, std::uint16_t count,
                                  std::uint8_t tag, RequestNotifier *notifier) = 0; // 4
  virtual std::int16_t GetReadValues(std::uint8_t pack, double *values,
                                     std::uint16_t max) = 0; // 5
  virtual std::int16_t GetErrorValues(std::uint8_t pack, double *values,
                                      std::uint16_t max) = 0;                               // 6
  virtual std::int16_t GetErrorText(double errorValue, char *text, std::uint16_t size) = 0; // 7
  virtual std::uint32_t GetMaxCount(VarDescriptor *var) = 0;                                // 8
  virtual std::uint16_t GetFormatBits(VarDescriptor *var) = 0;                              // 9
  virtual std::uint16_t StartWrite(double *values, std::uint16_t count, VarDescriptor *var,
                                   std::uint16_t index, std::uint8_t tag,
                                   RequestNotifier *notifier) = 0; // 10
  virtual std::int16_t CheckResultValue(std::uint8_t pack) = 0;    // 11
  virtual std::int16_t GetRequestStatus(std::uint8_t pack) = 0;    // 12
  virtual std::int16_t DefineBlockRead(std::uint32_t channel, VarDescriptor *var,
                                       std::uint16_t size, std::uint32_t mode) = 0; // 13
  virtual std::int16_t DefineBlockWrite(std::uint32_t channel, VarDescriptor *var,
                                        std::uint16_t size) = 0;      // 14
  virtual std::int16_t StartBlockTransfer(std::uint32_t channel) = 0; // 15
  virtual std::int16_t ReadBlockData(std::uint32_t channel, std::uint8_t *buffer,
                                     std::uint32_t firstLimit, std::uint32_t secondLimit) = 0; // 16
  virtual std::int16_t PollBlockTransfer(std::uint32_t channel) = 0;                           // 17
  virtual std::int16_t GetBlockWriteResult(std::uint32_t channel, double *values,
                                           std::uint16_t max) = 0;        // 18
  virtual std::uint16_t RestartBlockTransfer(std::uint32_t channel) = 0;  // 19
  virtual std::int16_t CompleteBlockTransfer(std::uint32_t channel) = 0;  // 20
  virtual std::int16_t GetDriverVersion(DriverVersionRecord *record) = 0; // 21
  virtual char *GetStatusText() = 0;                                      // 22
  virtual ProtocolDriver *Destroy(std::uint32_t flags) = 0;               // 23

protected:
  ~ProtocolDriver() = default;
};

// Driver type reported by protocol drivers of this family.
constexpr std::uint32_t kDriverTypeSoftPlc = 9;
// Driver id a DriverConfig must carry for this driver.
constexpr std::uint8_t kDriverIdSoftPlc = 26;

// Exports of a protocol-driver plug-in, looked up by name.
using CreateProtocolFn = ProtocolDriver *(*)();
using DriverVersionFn = std::int16_t (*)(DriverVersionRecord *record);
constexpr const char *kCreateProtocolExport = "pr_CreateProtocol";
constexpr const char *kDriverVersionExport = "pr_DriverVersion";

// Exports of the extension plug-ins extVar and extArg, looked up by name.
// The runtime calls them with the convention of the PLC library entries:
// arguments on the stack, pushed from the last to the first and removed by
// the caller, one 32-bit word each (a 16-bit value in the low half of its
// word, the double in two words, low word first); the double result in
// ST(0), the version text's address in EAX. The plug-ins may be called on a
// stack aligned to 4 bytes only.
//   ExtVarToIntConv, ExtIntToPlcConv (value, selector, tag index, &status)
//   ExtArgSet (value, selector, two words it does not read, &status)
// Each returns the value unchanged.
using ExtVersionFn = const char *(*)();
using ExtConvFn = double (*)(double value, std::uint16_t selector, std::uint16_t tag,
                             std::int16_t *status);
using ExtArgSetFn = double (*)(double value, std::uint16_t selector, std::uint32_t unused1,
                               std::uint32_t unused2, std::int16_t *status);
constexpr const char *kVerPlcRoutineExport = "VerPlcRoutine";
constexpr const char *kExtIntToPlcConvExport = "ExtIntToPlcConv";
constexpr const char *kExtVarToIntConvExport = "ExtVarToIntConv";
constexpr const char *kVerParRoutineExport = "VerParRoutine";
constexpr const char *kExtArgSetExport = "ExtArgSet";

// Tag functions the runtime exports from its executable for extension
// plug-ins. A name the runtime does not hold gives kNoTag.
constexpr std::uint16_t kNoTag = 0xFFFF;
extern "C" {
std::uint16_t db_getIndex(const char *name);
int db_setString(std::uint16_t tag, char *text);
int db_getString(std::uint16_t tag, char *buffer, std::uint8_t max);
int db_getValue(std::uint16_t tag, double *value);
}
