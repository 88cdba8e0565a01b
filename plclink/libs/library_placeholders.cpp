/*
 * Supplies constant results for library names that have no implementation here.
 */
#include "plclink/libs/library_placeholders.h"

extern "C" std::uint32_t PlaceholderZero() {
  return 0;
}

extern "C" PlcBool PlaceholderFalse() {
  return PlcFalse;
}
