// The program's segments until the PLC kernel's own land: none.
#include "plclink/kernel/plc_program.h"

std::uint32_t PlcGetInputSegment() {
  return 0;
}
std::uint32_t PlcGetOutputSegment() {
  return 0;
}
