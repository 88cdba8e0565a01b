/*
 * Finds the host port for a bind of a panel port and records the port the bind got.
 * PortMapLookup() reads the machine description; PortMapPublish() then stores the result in a
 * process-wide map and in a file, and PublishedPort() answers from the map.
 */
#include "host/net/port_map.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "host/kernel/machine.h"

namespace host::net {
namespace {

// Keyed by stream and panel port, so TCP and UDP on one number stay apart.
struct Published {
  std::mutex lock;
  std::map<std::pair<bool, std::uint16_t>, std::uint16_t> ports;
};

Published &ThePublished() {
  static Published *published = new Published; // used by threads until the very end
  return *published;
}

// Written next to the machine description, replaced atomically so a reader
// never sees half a number.
void PublishFile(bool stream, std::uint16_t panelPort, std::uint16_t hostPort) {
  std::string folder = Machine().Folder();
  if (folder.empty())
    return;
  std::string path = folder + "/port-" + (stream ? "tcp-" : "udp-") + std::to_string(panelPort);
  std::string temporary = path + ".new";
  FILE *file = std::fopen(temporary.c_str(), "w");
  if (!file)
    return;
  // fclose() flushes the number, so its failure also discards the temporary file.
  bool written = std::fprintf(file, "%u\n", hostPort) > 0;
  if (std::fclose(file) == 0 && written)
    std::rename(temporary.c_str(), path.c_str());
  else
    std::remove(temporary.c_str());
}

} // namespace

std::uint16_t PortMapLookup(std::uint16_t panelPort, bool &isRemapped) {
  isRemapped = false;
  if (panelPort == 0)
    return 0;
  long mapped = Machine().Number("PortMap", std::to_string(panelPort), -1);
  if (mapped < 0 || mapped > 0xFFFF)
    return panelPort;
  // An entry of 0 counts as remapped too.
  isRemapped = true;
  return static_cast<std::uint16_t>(mapped);
}

void PortMapPublish(bool stream, std::uint16_t panelPort, std::uint16_t hostPort) {
  Published &p = ThePublished();
  // Held during the file write as well, so two threads never share one temporary file.
  std::lock_guard<std::mutex> guard(p.lock);
  p.ports[{stream, panelPort}] = hostPort;
  PublishFile(stream, panelPort, hostPort);
}

std::uint16_t PublishedPort(bool stream, std::uint16_t panelPort) {
  Published &p = ThePublished();
  std::lock_guard<std::mutex> guard(p.lock);
  auto it = p.ports.find({stream, panelPort});
  return it == p.ports.end() ? 0 : it->second;
}

} // namespace host::net
