/* A cycle that does nothing: what is left of a PLC cycle is the kernel's
   own cost. Its variables are only read and written from outside. */
#include "plc.h"

uint8_t scratch[256];

void PLC_PRG(void) {}
