// A protocol-driver plug-in that only reports its version: its name fills
// the record's whole name field without a terminator.
#include <cstring>

#include "host/hmi/hmi_abi.h"

extern "C" __attribute__((visibility("default"))) std::int16_t
pr_DriverVersion(DriverVersionRecord *record) {
  record->major = 3;
  record->minor = 7;
  record->build = 42;
  record->driverType = 0;
  std::memset(record->name, 'N', sizeof record->name);
  std::memcpy(record->name, "prVersion", 9);
  return 0;
}
