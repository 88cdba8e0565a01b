/* POUs nested three deep through their slots, a stop place in each, for
   breakpoints and the call stack: PLC_PRG calls middle, middle calls inner.
   MD0 counts the cycles; MD4, MD8 and MD12 count the runs of PLC_PRG,
   middle and inner behind their stop places. inner ends with captures of
   MD0 in EAX and of the REAL MD0 / 4 in ST(0). */
#include "plc.h"

void inner(void) {
  PLC_STOP();
  PLC_M(uint32_t, 12) += 1;
  PLC_CAPTURE(PLC_M(uint32_t, 0));
  PLC_CAPTURE_REAL((float)PLC_M(uint32_t, 0) / 4.0f);
}

PLC_POU_SLOT(inner);

/* The counts behind the calls keep them from becoming jumps: each caller's
   frame stays on the stack. */
void middle(void) {
  PLC_STOP();
  inner_slot();
  PLC_M(uint32_t, 8) += 1;
}

PLC_POU_SLOT(middle);

void PLC_PRG(void) {
  PLC_M(uint32_t, 0) += 1;
  PLC_STOP();
  middle_slot();
  PLC_M(uint32_t, 4) += 1;
}
