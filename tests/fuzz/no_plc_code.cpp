// The fuzz targets check what the panel parses, not the program an image
// carries: a call into downloaded code returns at once, having done
// nothing. Defined in the program, this takes the place of the host layer's
// own for every caller.
#include "host/kernel/trap_plc_call.h"

namespace host {

bool CallPlcCode(std::uint32_t, const std::uint32_t *, std::size_t, std::uint32_t *result) {
  if (result)
    *result = 0;
  return true;
}

} // namespace host
