#pragma once
// The block framework in one include.

#include "plclink/kernel/fb_block_type.h"
#include "plclink/kernel/fb_critical.h"
#include "plclink/kernel/fb_error.h"
#include "plclink/kernel/fb_event_log.h"
#include "plclink/kernel/fb_instance.h"
#include "plclink/kernel/fb_loop.h"
#include "plclink/kernel/fb_message.h"
#include "plclink/kernel/fb_object.h"
#include "plclink/kernel/fb_records.h"
#include "plclink/kernel/fb_system.h"
#include "plclink/kernel/fb_tick.h"
#include "plclink/kernel/fb_timer.h"
