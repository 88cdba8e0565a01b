#pragma once
// Remapped ports. The panel's services bind fixed ports (21 needs root; 1200
// and 1202 may be taken); the machine description's [PortMap] section moves a
// bind of one port to another host port, 0 meaning "any free port". The port a
// remapped bind really got is published, in the process and as the file
// "port-tcp-<panel port>" or "port-udp-<panel port>" in the description's
// folder, so that tests and people find the service.

#include <cstdint>

namespace host::net {

// The host port for a bind of panelPort: the [PortMap] entry (0 = any free
// port), or panelPort itself when it is not remapped. isRemapped tells which.
std::uint16_t PortMapLookup(std::uint16_t panelPort, bool &isRemapped);

// Records the host port that a remapped bind of panelPort got.
void PortMapPublish(bool stream, std::uint16_t panelPort, std::uint16_t hostPort);

// The host port of the last remapped bind of panelPort (0 when none).
std::uint16_t PublishedPort(bool stream, std::uint16_t panelPort);

} // namespace host::net
