/* Q computed from I: QW0 = IW0 * 3 + IW2, QX4.0 = IX4.0 AND NOT IX4.1. */
#include "plc.h"

void PLC_PRG(void) {
  PLC_Q(uint16_t, 0) = (uint16_t)(PLC_I(uint16_t, 0) * 3 + PLC_I(uint16_t, 2));
  uint8_t bits = PLC_I(uint8_t, 4);
  PLC_Q(uint8_t, 4) = (bits & 1) && !(bits & 2);
}
