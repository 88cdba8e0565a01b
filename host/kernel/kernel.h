#pragma once
// Every kernel call of the host layer's kernel core: include this in system
// code that calls the kernel.

#include "host/kernel/clock.h"
#include "host/kernel/console.h"
#include "host/kernel/handles.h"
#include "host/kernel/interrupts.h"
#include "host/kernel/sync.h"
#include "host/kernel/threads.h"
#include "host/kernel/ticks.h"
#include "host/kernel/win_types.h"
