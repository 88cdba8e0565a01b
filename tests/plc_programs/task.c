/* A task POU beside the cycle: the motion task counts in MD0, the cycle in
   MD4. */
#include "plc.h"

void motion_task(void) {
  PLC_M(uint32_t, 0) += 1;
}

void PLC_PRG(void) {
  PLC_M(uint32_t, 4) += 1;
}
