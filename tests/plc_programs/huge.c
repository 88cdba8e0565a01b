/* An image of about 1 MiB, just below the code memory's default size: one
   POU of no-operations that never runs beside a cycle that counts in MD0.
   For measuring the download of a large program. */
#include "plc.h"

void padding(void) { __asm__ volatile(".fill 1046000, 1, 0x90"); }

void PLC_PRG(void) { PLC_M(uint32_t, 0) += 1; }
