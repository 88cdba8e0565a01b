#pragma once
// What the programming-system links need of the PLC kernel: its clock and
// console, the last error, the code memories a download streams into, and
// the calls that discard the loaded program when a download starts.

#include "plclink/kernel/kernel_peers.h"
#include "plclink/kernel/online_change.h"
#include "plclink/kernel/plc_memories.h"
#include "plclink/kernel/plc_services.h"
#include "plclink/kernel/plc_state.h"
#include "plclink/kernel/target_hooks.h"
#include "plclink/kernel/target_settings.h"
