#pragma once
// The runtime's side of a protocol driver: loads the plug-in by its file
// name, creates and opens the driver object, and turns its request packs
// into blocking reads and writes. The completion object fetches a pack's
// values (or its error values and texts) inside RequestDone, on the driver's
// thread, as the interface allows.

#include <cstdint>
#include <string>
#include <vector>

#include "host/hmi/hmi_abi.h"
#include "host/hmi/pack_completions.h"
#include "host/hmi/var_spec.h"

namespace hmi {

constexpr const char *kProtocolDriverFile = "prPlcLink.DLL";
constexpr const char *kExtensionFiles[] = {"extVar.DLL", "extArg.DLL"};
constexpr unsigned kDefaultTimeoutMs = 10000;

// The configuration the runtime passes to Open unless told otherwise:
// driver id 26, every area present, COM1 at 38400 8N1, IRQ 5, LPT1, CAN
// board kind 0 at 0xDB000, 500 kbit/s, node 1.
DriverConfig DefaultDriverConfig();
// Sets one field from "NAME=VALUE": id, areaI, areaQ, areaM, areaP, areaGV,
// com, stop, irq, lpt, can, address, parity, speed, canbaud, node.
bool SetConfigField(DriverConfig &config, const std::string &assignment, std::string &error);

// The routines of the extension plug-ins, each from the loaded plug-in that
// exports it; null where none does.
struct ExtensionRoutines {
  ExtVersionFn verPlcRoutine = nullptr;
  ExtConvFn extIntToPlcConv = nullptr;
  ExtConvFn extVarToIntConv = nullptr;
  ExtVersionFn verParRoutine = nullptr;
  ExtArgSetFn extArgSet = nullptr;
};

class HmiDriver {
public:
  HmiDriver();
  ~HmiDriver(); // closes an open driver and unloads the plug-ins
  HmiDriver(const HmiDriver &) = delete;
  HmiDriver &operator=(const HmiDriver &) = delete;

  // Loads prPlcLink.DLL from directory, and extVar.DLL and extArg.DLL when
  // they are there, and creates the driver object. The extension plug-ins
  // read their tags when they are attached: load the tags first.
  bool Load(const std::string &directory, std::string &error);
  ProtocolDriver *driver() const { return driver_; }
  void *plugin() const { return plugin_; }
  const std::vector<void *> &extensions() const { return extensions_; }
  // The files of the plug-ins loaded, in load order.
  const std::vector<std::string> &loaded() const { return loaded_; }
  const ExtensionRoutines &routines() const { return routines_; }

  std::int16_t Open(DriverConfig &config, std::uint32_t blockChannels, std::uint32_t printConfig);
  // Close deletes the driver object; a new one is created for the next Open.
  std::int16_t Close();

  RequestResult Read(VarSpec spec, unsigned timeoutMs = kDefaultTimeoutMs);
  RequestResult Write(VarSpec spec, unsigned timeoutMs = kDefaultTimeoutMs);

private:
  class Notifier : public RequestNotifier {
  public:
    explicit Notifier(HmiDriver &owner) : owner_(owner) {}
    void RequestDone(std::uint32_t pack, std::uint32_t tag, std::int32_t status) override;

  private:
    HmiDriver &owner_;
  };
  void *plugin_ = nullptr;
  std::vector<void *> extensions_;
  std::vector<std::string> loaded_;
  ExtensionRoutines routines_;
  CreateProtocolFn create_ = nullptr;
  ProtocolDriver *driver_ = nullptr;
  bool open_ = false;
  Notifier notifier_;
  PackCompletions completions_;
};

} // namespace hmi
