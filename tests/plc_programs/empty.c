/* A cycle that does nothing: what is left of a PLC cycle is the kernel's
   own cost. */
#include "plc.h"

void PLC_PRG(void) {}
