/*
 * Defines the two buffer pointer tables; every entry starts as null.
 */
#include "plclink/fieldio/canopen_client/remote_inputs.h"

std::uint32_t *RemoteWordInputs[kRemoteWordBuffers];
std::uint8_t *RemoteBitInputs[kRemoteBitBuffers];
