/* Installs the CANopen devices of line 0 whose node ids M lists and starts
   them; the I/O configuration moves the data between I/Q and the devices.
   MW200..MW206: node ids (0: none), MB208..MB211: device kinds, set by the
   test; MW212..MW218: the node handles CBDEVINS gave (0 until installed);
   MW220: 1 once every listed device was installed, started and the line's
   SYNC (which sends PDO1) turned on. */
#include "plc.h"

PLC_IMPORT(uint16_t, CBDEVINS, (uint16_t, uint16_t, uint8_t, uint16_t));
PLC_IMPORT(uint8_t, CBUSCMD, (uint16_t, uint16_t, uint16_t));
PLC_IMPORT(uint8_t, CBUSSYNC, (uint16_t, uint16_t));

enum { kDevices = 4, kNmtStart = 1, kSyncOn = 2 };

void PLC_PRG(void) {
  int waiting = 0;
  for (int d = 0; d < kDevices; ++d) {
    const uint16_t node = PLC_M(uint16_t, 200 + 2 * d);
    if (node == 0 || PLC_M(uint16_t, 212 + 2 * d) != 0)
      continue;
    PLC_M(uint16_t, 212 + 2 * d) = CBDEVINS(0, PLC_M(uint8_t, 208 + d), (uint8_t)node, 100);
    waiting |= PLC_M(uint16_t, 212 + 2 * d) == 0;
  }
  if (!waiting && PLC_M(uint16_t, 200) != 0 && PLC_M(uint16_t, 220) == 0)
    PLC_M(uint16_t, 220) = CBUSCMD(0, 0, kNmtStart) && CBUSSYNC(0, kSyncOn) ? 1 : 0;
}
