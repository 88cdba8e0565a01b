/*
 * Hosts the protocol driver and turns its callbacks into blocking calls. Load must come first,
 * because it finds the factory function that Open calls again once Close has given up the old
 * object. Read and Write start a pack and then wait in completions_, which notifier_ fills when
 * the driver reports the pack finished. Open, Read and Write answer -7 when there is no driver
 * object. Configuration text is matched against one table of names and byte offsets.
 */
#include "host/hmi/driver_host.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <type_traits>

namespace hmi {

namespace {

struct ConfigField {
  const char *name;
  std::size_t offset;
  bool wide; // u32, else u8
};

// SetConfigField knows only the names in this table. The width matters: a u32 field marked narrow
// would refuse values above 255 and write one byte of four.
const ConfigField kConfigFields[] = {
    {"id", DriverConfig::kDriverId, false},
    {"areaI", DriverConfig::kAreaPresent + 0, false},
    {"areaQ", DriverConfig::kAreaPresent + 1, false},
    {"areaM", DriverConfig::kAreaPresent + 2, false},
    {"areaP", DriverConfig::kAreaPresent + 3, false},
    {"areaGV", DriverConfig::kAreaPresent + 4, false},
    {"com", DriverConfig::kComPort, false},
    {"stop", DriverConfig::kStopBits, false},
    {"irq", DriverConfig::kIrq, false},
    {"lpt", DriverConfig::kLptNumber, false},
    {"can", DriverConfig::kCanBoardKind, false},
    {"address", DriverConfig::kBoardAddress, true},
    {"parity", DriverConfig::kParity, false},
    {"speed", DriverConfig::kComSpeed, true},
    {"canbaud", DriverConfig::kCanBaudRate, true},
    {"node", DriverConfig::kCanNodeAddress, false},
};

// Room for the values of one single request.
constexpr std::uint16_t kMaxFetch = 256;

// Takes the routines a loaded extension plug-in exports.
void Resolve(void *handle, ExtensionRoutines &routines) {
  const auto take = [handle](auto &routine, const char *name) {
    // A routine is replaced only when this plug-in exports it, so a plug-in without the name
    // leaves what an earlier one supplied. If two export the same name, the one loaded later wins.
    if (void *symbol = dlsym(handle, name))
      routine = reinterpret_cast<std::remove_reference_t<decltype(routine)>>(symbol);
  };
  take(routines.verPlcRoutine, kVerPlcRoutineExport);
  take(routines.extIntToPlcConv, kExtIntToPlcConvExport);
  take(routines.extVarToIntConv, kExtVarToIntConvExport);
  take(routines.verParRoutine, kVerParRoutineExport);
  take(routines.extArgSet, kExtArgSetExport);
}

} // namespace

DriverConfig DefaultDriverConfig() {
  DriverConfig config{};
  config.SetU8(DriverConfig::kDriverId, kDriverIdSoftPlc);
  for (unsigned area = 0; area < 5; ++area)
    config.SetU8(DriverConfig::kAreaPresent + area, 1);
  config.SetU8(DriverConfig::kComPort, 1);
  config.SetU8(DriverConfig::kStopBits, 1);
  config.SetU8(DriverConfig::kIrq, 5);
  config.SetU8(DriverConfig::kLptNumber, 1);
  config.SetU8(DriverConfig::kCanBoardKind, 0);
  config.SetU32(DriverConfig::kBoardAddress, 0xDB000);
  config.SetU8(DriverConfig::kParity, 'N');
  config.SetU32(DriverConfig::kComSpeed, 38400);
  config.SetU32(DriverConfig::kCanBaudRate, 500000);
  config.SetU8(DriverConfig::kCanNodeAddress, 1);
  return config;
}

bool SetConfigField(DriverConfig &config, const std::string &assignment, std::string &error) {
  const auto equals = assignment.find('=');
  const std::string name = assignment.substr(0, equals);
  const std::string value = equals == std::string::npos ? "" : assignment.substr(equals + 1);
  for (const ConfigField &field : kConfigFields) {
    if (name != field.name)
      continue;
    // A single character is kept as its character code, so parity=E stores 69 and parity=0 stores
    // 48, not 0. Longer text such as 0x4E goes on to the number parser and stores 78.
    if (field.offset == DriverConfig::kParity && value.size() == 1) {
      config.SetU8(field.offset, std::uint8_t(value[0]));
      return true;
    }
    char *end = nullptr;
    // Base 0 accepts decimal, 0x hex and leading-zero octal: irq=010 stores 8.
    const unsigned long number = std::strtoul(value.c_str(), &end, 0);
    if (value.empty() || *end != '\0' || (!field.wide && number > 0xFF)) {
      error = "bad value for configuration field " + name + ": " + value;
      return false;
    }
    if (field.wide)
      config.SetU32(field.offset, std::uint32_t(number));
    else
      config.SetU8(field.offset, std::uint8_t(number));
    return true;
  }
  error = "unknown configuration field: " + name;
  return false;
}

HmiDriver::HmiDriver() : notifier_(*this) {}

// An open driver is deleted by its own Close, one that was created but not opened by Destroy(1).
// Either must happen before dlclose, since the object's code lives in the plug-in.
HmiDriver::~HmiDriver() {
  if (open_)
    Close();
  else if (driver_)
    driver_->Destroy(1);
  for (void *extension : extensions_)
    dlclose(extension);
  if (plugin_)
    dlclose(plugin_);
}

bool HmiDriver::Load(const std::string &directory, std::string &error) {
  const std::string path = directory + "/" + kProtocolDriverFile;
  plugin_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!plugin_) {
    error = dlerror();
    return false;
  }
  create_ = reinterpret_cast<CreateProtocolFn>(dlsym(plugin_, kCreateProtocolExport));
  if (!create_) {
    error = path + " has no " + kCreateProtocolExport;
    return false;
  }
  loaded_.push_back(kProtocolDriverFile);
  for (const char *file : kExtensionFiles) {
    const std::string extension = directory + "/" + file;
    // An absent extension is skipped, but one that exists and cannot be loaded fails the whole
    // Load. Handles opened so far stay in the members for the destructor to release.
    if (access(extension.c_str(), F_OK) != 0)
      continue;
    void *handle = dlopen(extension.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      error = dlerror();
      return false;
    }
    extensions_.push_back(handle);
    loaded_.push_back(file);
    Resolve(handle, routines_);
  }
  driver_ = create_();
  if (!driver_) {
    error = "the driver object could not be created";
    return false;
  }
  return true;
}

std::int16_t HmiDriver::Open(DriverConfig &config, std::uint32_t blockChannels,
                             std::uint32_t printConfig) {
  // After Close there is no object, so a fresh one is made here. After a failed Open the object
  // stays, and the next Open uses it again.
  if (!driver_ && create_)
    driver_ = create_();
  if (!driver_)
    return -7;
  const std::int16_t result = driver_->Open(&config, blockChannels, printConfig);
  open_ = result == 0;
  return result;
}

std::int16_t HmiDriver::Close() {
  if (!driver_)
    return 0;
  const std::int16_t result = driver_->Close();
  driver_ = nullptr;
  open_ = false;
  return result;
}

// The pack's outcome is fetched before this callback returns, so the waiting thread needs only
// what was posted. The tag is ignored because Read and Write both pass 0 and wait by pack number.
void HmiDriver::Notifier::RequestDone(std::uint32_t pack, std::uint32_t, std::int32_t status) {
  owner_.completions_.Post(std::uint8_t(pack),
                           FetchPack(owner_.driver_, std::uint8_t(pack), status, kMaxFetch));
}

RequestResult HmiDriver::Read(VarSpec spec, unsigned timeoutMs) {
  if (!driver_)
    return Refused(-7);
  const std::uint16_t started =
      driver_->StartRead(&spec.var, spec.index, spec.count, 0, &notifier_);
  return completions_.Await(started, timeoutMs);
}

RequestResult HmiDriver::Write(VarSpec spec, unsigned timeoutMs) {
  if (!driver_)
    return Refused(-7);
  // The driver receives a bare pointer and spec.count, so spec.values has to hold at least that
  // many numbers.
  const std::uint16_t started =
      driver_->StartWrite(spec.values.data(), spec.count, &spec.var, spec.index, 0, &notifier_);
  return completions_.Await(started, timeoutMs);
}

} // namespace hmi
