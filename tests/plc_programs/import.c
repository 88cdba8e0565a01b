/* Imports library entries: MD0 = long_div(ID0, ID4), and a REAL result
   from real_add stored in MD4; a POU of its own is called through its slot. */
#include "plc.h"

PLC_IMPORT(int32_t, long_div, (int32_t, int32_t));
PLC_IMPORT(float, real_add, (float, float));

uint32_t twice(uint32_t v) {
  return v * 2;
}
PLC_POU_SLOT(twice);

void PLC_PRG(void) {
  PLC_M(int32_t, 0) = long_div(PLC_I(int32_t, 0), PLC_I(int32_t, 4));
  PLC_M(float, 4) = real_add(1.5f, (float)PLC_I(int32_t, 0));
  PLC_M(uint32_t, 8) = twice_slot(PLC_I(uint32_t, 8));
}
