// The PLC's run state until the PLC kernel's own lands.
#include "plclink/kernel/plc_state.h"

std::atomic<std::uint8_t> PlcState{kPlcStop};
std::atomic<std::uint8_t> SingleCycleFlag{0};
