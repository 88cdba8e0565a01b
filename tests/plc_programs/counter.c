/* Counts its cycles in MD0 and, across cold starts only, in a retain
   variable; MD4 holds the retain count seen. */
#include "plc.h"

PLC_RETAIN uint32_t starts_seen = 0;
static uint32_t cycles_since_reset;

void PLC_PRG(void) {
  PLC_M(uint32_t, 0) += 1;
  PLC_STOP();
  ++cycles_since_reset;
  PLC_M(uint32_t, 8) = cycles_since_reset;
  if (cycles_since_reset == 1)
    ++starts_seen;
  PLC_CAPTURE(starts_seen);
  PLC_M(uint32_t, 4) = starts_seen;
}
