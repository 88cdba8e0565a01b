#pragma once
// The driver object the HMI runtime creates and drives by slot, and the
// plug-in's two exports.

#include <cstdint>

#include "host/hmi/hmi_abi.h"

// The one driver object (the newest when several were created); null after
// its Close.
extern ProtocolDriver *DriverObject;

extern "C" {
ProtocolDriver *pr_CreateProtocol();
std::int16_t pr_DriverVersion(DriverVersionRecord *record);
}
