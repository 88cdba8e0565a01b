/*
 * Builds the simulated CAN hardware that the machine's "CAN" section describes. CanMachineAttach
 * and CanMachineReload take the hardware lock and call Build, which goes through the entries in
 * turn: Parse splits a value into Words, then the key decides whether these set a bus rate, open
 * the log or make a board, node, device or station. What is made goes into the lists of the one
 * CanHardware, which own it until a reload. An entry that fails is reported on stderr and passed
 * over, and the rest are still built.
 */
#include "host/hw/can/can_machine.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <strings.h>
#include <vector>

#include "host/hw/can/can_boards.h"
#include "host/hw/can/can_log.h"
#include "host/hw/can/can_raw_node.h"
#include "host/hw/canopen/canopen_device.h"
#include "host/hw/canopen/remote_station.h"
#include "host/hw/canopen/station_script.h"
#include "host/kernel/machine.h"

namespace host {
namespace {

// The lists own their objects, so clearing one destroys them. The lock is held over a whole build
// or reload, so two of these cannot mix their entries.
struct CanHardware {
  std::mutex lock;
  std::vector<std::unique_ptr<CanWindowBoard>> windows;
  std::vector<std::unique_ptr<CanParallelBoard>> parallels;
  std::vector<std::unique_ptr<CanPciBoard>> pcis;
  std::vector<std::unique_ptr<CanRawNode>> nodes;
  std::vector<std::unique_ptr<CanOpenDevice>> devices;
  std::vector<std::unique_ptr<CanRemoteStation>> stations;
};

CanHardware &TheHardware() {
  static CanHardware *hardware = new CanHardware; // boards stay until the process ends
  return *hardware;
}

// Ignores case, so "device1" matches the prefix "Device". A text shorter than the prefix differs
// at its terminating null and does not match.
bool StartsWith(const std::string &text, const char *prefix) {
  return strncasecmp(text.c_str(), prefix, std::char_traits<char>::length(prefix)) == 0;
}

bool Number(const std::string &text, int base, unsigned long limit, unsigned long *out) {
  // Needed because strtoul would read an empty text as 0 with nothing left over, and the test
  // below would accept it.
  if (text.empty())
    return false;
  char *end = nullptr;
  const unsigned long v = std::strtoul(text.c_str(), &end, base);
  // strtoul stops at the first character it cannot use, so "12x" is refused here. In base 16 it
  // also takes a leading "0x".
  if (*end != '\0' || v > limit)
    return false;
  *out = v;
  return true;
}

// A device's words start without a node id, which must be given.
CanOpenConfig NoNodeYet() {
  CanOpenConfig config;
  // DeviceWord accepts only 1 to 127, so a 0 left here tells the builders that node= was missing.
  config.nodeId = 0;
  return config;
}

// Plain words first, then "name=value" words; false for a word not
// understood.
struct Words {
  std::vector<std::string> plain;
  // These values stand when a word is absent: a PCI board then gets buses 0 and 1, and a rate of 0
  // means none was named.
  unsigned long bus = 0, bus2 = 1, irq = 0, rate = 0;
  bool silent = false;
  std::string script;
  // Words of a simulated CANopen device only.
  CanOpenConfig device = NoNodeYet();
  bool deviceWords = false;
  bool otherThanNode = false; // a device word other than node=
};

bool Profile(const std::string &text, CanOpenBehaviour *out) {
  static const struct {
    const char *name;
    CanOpenBehaviour behaviour;
  } kProfiles[] = {{"echo", CanOpenBehaviour::kEcho},
                   {"counter", CanOpenBehaviour::kCounter},
                   {"topbytes", CanOpenBehaviour::kTopBytes},
                   {"silent", CanOpenBehaviour::kSilent}};
  for (const auto &p : kProfiles) {
    if (strcasecmp(text.c_str(), p.name) == 0) {
      *out = p.behaviour;
      return true;
    }
  }
  return false;
}

// "name=value" words of a device; false for a name it does not have or a
// value out of range.
bool DeviceWord(const std::string &name, const std::string &text, CanOpenConfig *d) {
  // The tpdo and rpdo identifiers are read as hexadecimal, so "tpdo=185" gives 0x185; the other
  // numbers are decimal. A number out of range fails its own test, matches no later name and ends
  // in the last else.
  unsigned long v = 0, ms = 0;
  auto is = [&](const char *n) { return strcasecmp(name.c_str(), n) == 0; };
  if (is("node") && Number(text, 10, 127, &v) && v > 0)
    d->nodeId = static_cast<std::uint8_t>(v);
  else if (is("profile"))
    return Profile(text, &d->behaviour);
  else if (is("heartbeat") && Number(text, 10, 0xFFFF, &v))
    d->heartbeatMs = static_cast<std::uint16_t>(v);
  else if (is("tpdotype") && Number(text, 10, 255, &v))
    d->tpdoType = static_cast<std::uint8_t>(v);
  else if (is("rpdotype") && Number(text, 10, 255, &v))
    d->rpdoType = static_cast<std::uint8_t>(v);
  else if (is("tpdo") && Number(text, 16, 0x7FF, &v) && v > 0)
    d->tpdo1Cob = static_cast<std::uint16_t>(v);
  else if (is("rpdo") && Number(text, 16, 0x7FF, &v) && v > 0)
    d->rpdo1Cob = static_cast<std::uint16_t>(v);
  else if (is("guard") && Number(text, 10, 0xFFFF, &v))
    d->guardTimeMs = static_cast<std::uint16_t>(v);
  else if (is("life") && Number(text, 10, 255, &v))
    d->lifeTimeFactor = static_cast<std::uint8_t>(v);
  else if (is("consumer") && text.find(':') != std::string::npos &&
           Number(text.substr(0, text.find(':')), 10, 127, &v) && v > 0 &&
           Number(text.substr(text.find(':') + 1), 10, 0xFFFF, &ms)) {
    // "consumer=5:1500" gives node 5 and 1500 ms. The text is cut at its first colon, so a second
    // one makes the time unreadable and the word is refused.
    d->consumedNode = static_cast<std::uint8_t>(v);
    d->consumerTimeMs = static_cast<std::uint16_t>(ms);
  } else
    return false;
  return true;
}

// On false, w may be partly filled with the words before the bad one, so callers must test the
// result before they use it.
bool Parse(const std::string &value, Words *w) {
  std::istringstream in(value);
  std::string word;
  while (in >> word) {
    // Only the first "=" divides a word, so a script path may contain more of them. It cannot
    // contain blanks, which end the word.
    const std::size_t eq = word.find('=');
    const std::string name = word.substr(0, eq),
                      text = eq == std::string::npos ? "" : word.substr(eq + 1);
    bool ok = true;
    if (eq == std::string::npos && strcasecmp(word.c_str(), "silent") == 0)
      w->silent = true;
    else if (eq == std::string::npos)
      w->plain.push_back(word);
    else if (strcasecmp(name.c_str(), "bus") == 0)
      ok = Number(text, 10, kCanBuses - 1, &w->bus);
    else if (strcasecmp(name.c_str(), "bus2") == 0)
      ok = Number(text, 10, kCanBuses - 1, &w->bus2);
    else if (strcasecmp(name.c_str(), "irq") == 0)
      ok = Number(text, 10, 15, &w->irq);
    else if (strcasecmp(name.c_str(), "rate") == 0)
      ok = Number(text, 10, 10000000, &w->rate);
    else if (strcasecmp(name.c_str(), "script") == 0)
      w->script = text;
    else {
      // A refused word ends the parse, so deviceWords stays true once a device word has been
      // accepted.
      ok = w->deviceWords = DeviceWord(name, text, &w->device);
      w->otherThanNode |= strcasecmp(name.c_str(), "node") != 0;
    }
    if (!ok)
      return false;
  }
  return true;
}

std::string InFolder(const std::string &path) {
  // An absolute path is used as given, and an empty one stays empty instead of turning into the
  // folder itself.
  return !path.empty() && path[0] != '/' ? host::Machine().Folder() + "/" + path : path;
}

// A remote station: node=, bus=, rate= and script= only.
bool BuildStation(CanHardware &m, const Words &w) {
  if (w.device.nodeId == 0 || w.otherThanNode || w.silent)
    return false;
  CanStationConfig config;
  config.bus = static_cast<unsigned>(w.bus);
  config.nodeId = w.device.nodeId;
  config.bitRate = static_cast<std::uint32_t>(w.rate);
  auto station = std::make_unique<CanRemoteStation>(config);
  if (!w.script.empty())
    station->Play(StationScriptRead(InFolder(w.script)));
  m.stations.push_back(std::move(station));
  return true;
}

std::vector<CanLogLine> ReadScript(const std::string &path) {
  std::vector<CanLogLine> script;
  std::ifstream in(path);
  // An unreadable script is reported but not fatal: the loop below finds no lines and the caller
  // gets an empty script.
  if (!in)
    std::fprintf(stderr, "machine: [CAN] script %s cannot be read\n", path.c_str());
  std::string text;
  // Blank and refused lines are counted too, so the number reported is the line's place in the
  // file.
  for (int number = 1; std::getline(in, text); ++number) {
    CanLogLine line;
    if (CanLogParseLine(text, &line))
      script.push_back(line);
    else if (text.find_first_not_of(" \t\r") != std::string::npos)
      std::fprintf(stderr, "machine: [CAN] %s:%d not understood, skipped\n", path.c_str(), number);
  }
  return script;
}

void Build(CanHardware &m) {
  for (const auto &[key, value] : host::Machine().Section("CAN")) {
    Words w;
    bool ok = Parse(value, &w);
    // Stations share the "Device" key prefix, so they are picked out first; the next branch
    // accepts only "canopen".
    if (ok && StartsWith(key, "Device") && w.plain.size() == 1 &&
        strcasecmp(w.plain[0].c_str(), "station") == 0) {
      ok = BuildStation(m, w);
    } else if (ok && StartsWith(key, "Device")) {
      // A device needs its node id; the bus's rate unless it names one.
      ok = w.plain.size() == 1 && strcasecmp(w.plain[0].c_str(), "canopen") == 0 &&
           w.device.nodeId != 0 && !w.silent && w.script.empty();
      // bus= and rate= are general words that Parse keeps outside the device's configuration, so
      // they are copied in here.
      w.device.bus = static_cast<unsigned>(w.bus);
      w.device.bitRate = static_cast<std::uint32_t>(w.rate);
      if (ok)
        m.devices.push_back(std::make_unique<CanOpenDevice>(w.device));
    } else if (ok && w.deviceWords) {
      // Past the device branches, a word such as node= has no meaning, and the entry is refused
      // instead of being built without it.
      ok = false;
    } else if (ok && StartsWith(key, "Bus")) {
      unsigned long bus = 0, rate = 0;
      // "Bus2 = 500000" sets bus 2 to 500000 bit/s. A bare "Bus" leaves no digits after the prefix
      // and fails, as does "Bus8", the highest number being 7.
      ok = Number(key.substr(3), 10, kCanBuses - 1, &bus) && w.plain.size() == 1 &&
           Number(w.plain[0], 10, 10000000, &rate) && rate > 0;
      if (ok)
        CanBus::Number(static_cast<unsigned>(bus)).SetBitRate(static_cast<std::uint32_t>(rate));
    } else if (ok && strcasecmp(key.c_str(), "Log") == 0) {
      // The whole value is the path, blanks included, not the words Parse made of it. An empty one
      // leaves the log off.
      ok = CanLogOpen(InFolder(value));
    } else if (ok && StartsWith(key, "Board")) {
      const std::string kind = w.plain.empty() ? "" : w.plain[0];
      const std::string address = w.plain.size() > 1 ? w.plain[1] : "";
      unsigned long base = 0;
      // An example is "window D0000 irq=5 bus=1". With a bad address this test fails, the other
      // kinds do not match, and the last else refuses the entry.
      if (strcasecmp(kind.c_str(), "window") == 0 && Number(address, 16, 0xFFFFFFFF, &base)) {
        auto board = CanWindowBoard::Attach(static_cast<std::uint32_t>(base),
                                            static_cast<int>(w.irq), static_cast<unsigned>(w.bus));
        // Attach can return null; the entry is then reported like one that was not understood, and
        // nothing is stored.
        ok = board != nullptr;
        if (ok)
          m.windows.push_back(std::move(board));
      } else if (strcasecmp(kind.c_str(), "parallel") == 0 && Number(address, 16, 0xFFFF, &base)) {
        auto board =
            CanParallelBoard::Attach(static_cast<std::uint16_t>(base), static_cast<int>(w.irq),
                                     static_cast<unsigned>(w.bus));
        ok = board != nullptr;
        if (ok)
          m.parallels.push_back(std::move(board));
      } else if (strcasecmp(kind.c_str(), "pci") == 0) {
        auto board =
            CanPciBoard::Attach(static_cast<unsigned>(w.bus), static_cast<unsigned>(w.bus2));
        ok = board != nullptr;
        if (ok)
          m.pcis.push_back(std::move(board));
      } else {
        ok = false;
      }
    } else if (ok && StartsWith(key, "Node")) {
      auto node = std::make_unique<CanRawNode>(static_cast<unsigned>(w.bus),
                                               static_cast<std::uint32_t>(w.rate));
      // Silence is set before the script is handed over, so the node is already silent when Play
      // is called.
      if (w.silent)
        node->SetSilent(true);
      if (!w.script.empty()) {
        node->Play(ReadScript(InFolder(w.script)));
      }
      m.nodes.push_back(std::move(node));
    } else {
      ok = false;
    }
    if (!ok)
      std::fprintf(stderr, "machine: [CAN] %s = %s: not understood, ignored\n", key.c_str(),
                   value.c_str());
  }
}

} // namespace

void CanMachineAttach() {
  CanHardware &m = TheHardware();
  std::lock_guard<std::mutex> guard(m.lock);
  Build(m);
}

void CanMachineReload() {
  CanHardware &m = TheHardware();
  std::lock_guard<std::mutex> guard(m.lock);
  // The old hardware goes before the rates and the log are reset, so none of it is still there
  // when they change.
  m.stations.clear();
  m.devices.clear();
  m.nodes.clear();
  m.pcis.clear();
  m.parallels.clear();
  m.windows.clear();
  // Buses live as long as the process and keep their rate. Without this, a rate would outlast the
  // "Bus" entry that set it.
  for (unsigned bus = 0; bus < kCanBuses; ++bus)
    CanBus::Number(bus).SetBitRate(kCanDefaultBitRate);
  // Likewise the old log would go on if the section no longer has a "Log" entry.
  CanLogOpen("");
  Build(m);
}

} // namespace host
