#include "plclink/fieldio/remote_inputs.h"

std::uint32_t *RemoteWordInputs[kRemoteWordBuffers];
std::uint8_t *RemoteBitInputs[kRemoteBitBuffers];
