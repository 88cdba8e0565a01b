/* Counts its cycles in MD0 as counter.c does and marks MD4 with 7: the
   program an online change swaps in while the counter runs. */
#include "plc.h"

void PLC_PRG(void) {
  PLC_M(uint32_t, 0) += 1;
  PLC_M(uint32_t, 4) = 7;
}
