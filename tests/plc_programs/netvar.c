/* The network variables' program: MD0 counts cycles; MD8 is set from
   outside (a peer's telegram), MD12 holds twice it, MD16 it as a REAL, MW20
   it plus one; MW22 is the constant word 16#1234 and M32 the text "PANEL". */
#include "plc.h"

void PLC_PRG(void) {
  uint32_t in = PLC_M(uint32_t, 8);
  PLC_M(uint32_t, 0) += 1;
  PLC_M(uint32_t, 12) = in * 2;
  PLC_M(float, 16) = (float)(int32_t)in;
  PLC_M(uint16_t, 20) = (uint16_t)(in + 1);
  PLC_M(uint16_t, 22) = 0x1234;
  PLC_M(uint8_t, 32) = 'P';
  PLC_M(uint8_t, 33) = 'A';
  PLC_M(uint8_t, 34) = 'N';
  PLC_M(uint8_t, 35) = 'E';
  PLC_M(uint8_t, 36) = 'L';
  PLC_M(uint8_t, 37) = 0;
}
