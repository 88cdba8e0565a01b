// An extension plug-in reduced to one call into the runtime's tag functions,
// which it resolves from the runtime's executable when it is loaded.
#include "host/hmi/hmi_abi.h"

extern "C" __attribute__((visibility("default"))) std::uint16_t ext_probe_index(const char *name) {
  return db_getIndex(name);
}
