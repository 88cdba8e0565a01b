/*
 * Gives the HMI runtime one object to call and passes its calls on to free functions, where the
 * driver's state is kept. The runtime gets the object from pr_CreateProtocol, drives it through
 * the virtual methods and ends with Close, which deletes the object before it stops the driver.
 * The version can be asked for with or without an object, and both ways end in the same record
 * writer. As the object has no data of its own, a second one works on the same driver state as the
 * first.
 */
#include "plclink/driver/driver_object.h"

#include <cstring>
#include <new>

#include "plclink/driver/block_channels.h"
#include "plclink/driver/driver_open.h"
#include "plclink/driver/plc_formats.h"
#include "plclink/driver/request_packs.h"
#include "plclink/driver/variable_lists.h"

ProtocolDriver *DriverObject;

namespace {

// The version cells, set again before every version request.
std::uint8_t VersionMajor;
std::uint8_t VersionMinor;
std::uint8_t VersionBuild;
char VersionName[100];

void DriverVersionFill() {
  VersionMajor = 4;
  VersionMinor = 9;
  VersionBuild = 3;
  std::strcpy(VersionName, "Morvane Driver");
}

// The caller provides room for the header and the name only, so the record
// is written byte by byte and nothing beyond the name's NUL is touched.
std::int16_t DriverVersionWrite(DriverVersionRecord *record) {
  // A null record is refused before anything is written, so both version entry points can be
  // called with one.
  if (!record)
    return kResultNullPointer;
  DriverVersionFill();
  // The layout is fixed by offset: version in bytes 0 to 2, a zero in byte 3, the driver type in
  // bytes 4 to 7 and the name from byte 8. With the 14-character name and its NUL that makes 23
  // bytes, which is the least room a caller must give.
  auto *out = reinterpret_cast<std::uint8_t *>(record);
  out[0] = VersionMajor;
  out[1] = VersionMinor;
  out[2] = VersionBuild;
  out[3] = 0;
  // Writes the type with its lowest byte first, whatever the byte order of the host: a type of
  // 0x0102 would become 02 01 00 00.
  for (int i = 0; i < 4; ++i)
    out[4 + i] = std::uint8_t(kDriverTypeSoftPlc >> (8 * i));
  std::memcpy(out + 8, VersionName, std::strlen(VersionName) + 1);
  return 0;
}

// Every operation forwards to the request engine, which holds all state.
class SoftPlcDriver final : public ProtocolDriver {
public:
  std::int16_t Open(DriverConfig *config, std::uint32_t blockChannels,
                    std::uint32_t printConfig) override {
    return DrvOpen(config, blockChannels, printConfig);
  }
  // The object goes first, then the engine stops. DriverObject is cleared
  // only when it is this object, so closing an older object cannot orphan a
  // newer one.
  std::int16_t Close() override {
    if (DriverObject == this)
      DriverObject = nullptr;
    // Deletes this object, so from here on no member may be touched and the runtime must drop its
    // pointer. DrvClose can still be called because it is a free function that needs no object.
    Destroy(1);
    // The object is gone even when this reports a failure, so Close cannot be tried again through
    // the same pointer.
    return DrvClose();
  }
  std::int16_t DefineList(VarListItem *items, std::uint16_t count, std::uint8_t listId) override {
    return DrvDefineList(items, count, listId);
  }
  std::uint16_t StartListRead(std::uint8_t listId, RequestNotifier *notifier) override {
    return DrvStartListRead(listId, notifier);
  }
  std::uint16_t StartRead(VarDescriptor *var, std::uint16_t index, std::uint16_t count,
                          std::uint8_t tag, RequestNotifier *notifier) override {
    return DrvStartRead(var, index, count, tag, notifier);
  }
  std::int16_t GetReadValues(std::uint8_t pack, double *values, std::uint16_t max) override {
    return DrvGetReadValues(pack, values, max);
  }
  std::int16_t GetErrorValues(std::uint8_t pack, double *values, std::uint16_t max) override {
    return DrvGetErrorValues(pack, values, max);
  }
  std::int16_t GetErrorText(double errorValue, char *text, std::uint16_t size) override {
    return DrvGetErrorText(errorValue, text, size);
  }
  std::uint32_t GetMaxCount(VarDescriptor *var) override { return DrvGetMaxCount(var); }
  // A null descriptor gives 0 bits, the same answer as a format outside the table.
  std::uint16_t GetFormatBits(VarDescriptor *var) override {
    return var ? FormatGetBits(var->format) : 0;
  }
  std::uint16_t StartWrite(double *values, std::uint16_t count, VarDescriptor *var,
                           std::uint16_t index, std::uint8_t tag,
                           RequestNotifier *notifier) override {
    return DrvStartWrite(values, count, var, index, tag, notifier);
  }
  std::int16_t CheckResultValue(std::uint8_t pack) override { return DrvCheckResultValue(pack); }
  std::int16_t GetRequestStatus(std::uint8_t pack) override { return DrvGetRequestStatus(pack); }
  std::int16_t DefineBlockRead(std::uint32_t channel, VarDescriptor *var, std::uint16_t size,
                               std::uint32_t mode) override {
    return DrvDefineBlockRead(channel, var, size, mode);
  }
  std::int16_t DefineBlockWrite(std::uint32_t channel, VarDescriptor *var,
                                std::uint16_t size) override {
    return DrvDefineBlockWrite(channel, var, size);
  }
  std::int16_t StartBlockTransfer(std::uint32_t channel) override {
    return DrvStartBlockTransfer(channel);
  }
  std::int16_t ReadBlockData(std::uint32_t channel, std::uint8_t *buffer, std::uint32_t firstLimit,
                             std::uint32_t secondLimit) override {
    return DrvReadBlockData(channel, buffer, firstLimit, secondLimit);
  }
  std::int16_t PollBlockTransfer(std::uint32_t channel) override {
    return DrvPollBlockTransfer(channel);
  }
  std::int16_t GetBlockWriteResult(std::uint32_t channel, double *values,
                                   std::uint16_t max) override {
    return DrvGetBlockWriteResult(channel, values, max);
  }
  std::uint16_t RestartBlockTransfer(std::uint32_t channel) override {
    return DrvRestartBlockTransfer(channel);
  }
  std::int16_t CompleteBlockTransfer(std::uint32_t channel) override {
    return DrvCompleteBlockTransfer(channel);
  }
  std::int16_t GetDriverVersion(DriverVersionRecord *record) override {
    return DriverVersionWrite(record);
  }
  char *GetStatusText() override { return DrvGetStatusText(); }
  // Bit 0 of flags decides whether the object is deleted; the other bits are ignored. Stopping the
  // threads is left to Close. After a deleting call the returned pointer is only an address and
  // must not be used to call anything.
  ProtocolDriver *Destroy(std::uint32_t flags) override {
    ProtocolDriver *self = this;
    if (flags & 1)
      delete this;
    return self;
  }
};

} // namespace

// Running out of memory gives null instead of an exception, which must not cross the C interface.
// A later call replaces DriverObject but does not delete the earlier object, which stays with its
// holder until its own Close.
extern "C" __attribute__((visibility("default"))) ProtocolDriver *pr_CreateProtocol() {
  DriverObject = new (std::nothrow) SoftPlcDriver;
  return DriverObject;
}

// Needs no driver object and no open driver, so the runtime can ask for the version before it
// creates anything.
extern "C" __attribute__((visibility("default"))) std::int16_t
pr_DriverVersion(DriverVersionRecord *record) {
  return DriverVersionWrite(record);
}
