/* The demo panel's PLC program.
   MD0  cycles since the last start
   MD4  a slow counter: one step per 1000 cycles
   MD8  power-ups: a retain variable counted once per start, kept across
        power loss and warm resets, cleared by a cold reset
   QW0  = IW0 * 3 + IW2
   QX4.0 = IX4.0 AND NOT IX4.1 */
#include "plc.h"

PLC_RETAIN uint32_t power_ups = 0;
static uint32_t cycles_since_start;

void PLC_PRG(void) {
  ++cycles_since_start;
  if (cycles_since_start == 1)
    ++power_ups;
  PLC_M(uint32_t, 0) = cycles_since_start;
  PLC_M(uint32_t, 4) = cycles_since_start / 1000;
  PLC_M(uint32_t, 8) = power_ups;
  PLC_Q(uint16_t, 0) = (uint16_t)(PLC_I(uint16_t, 0) * 3 + PLC_I(uint16_t, 2));
  uint8_t bits = PLC_I(uint8_t, 4);
  PLC_Q(uint8_t, 4) = (bits & 1) && !(bits & 2);
}
