#pragma once
// The GUI kit: include this in code that builds pages and controls.

#include "host/gui/peg_bitmap.h"
#include "host/gui/peg_bmp_convert.h"
#include "host/gui/peg_color.h"
#include "host/gui/peg_font.h"
#include "host/gui/peg_keys.h"
#include "host/gui/peg_message.h"
#include "host/gui/peg_message_queue.h"
#include "host/gui/peg_presentation_manager.h"
#include "host/gui/peg_rect.h"
#include "host/gui/peg_screen.h"
#include "host/gui/peg_styles.h"
#include "host/gui/peg_text_thing.h"
#include "host/gui/peg_thing.h"
#include "host/gui/peg_window.h"
