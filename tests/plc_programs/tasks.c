/* POUs for the task slots and system events. Each task counts its runs in M;
   event callbacks log (callback, event, p1, p2) from MB256 on, the number of
   entries in MD252, and answer 100 + their number. */
#include "plc.h"

#define LOG_COUNT 252
#define LOG_FIRST 256
#define LOG_ENTRIES 32

void motion_task(void) {
  PLC_M(uint32_t, 0) += 1;
}

void tick_task(void) {
  PLC_M(uint32_t, 4) += 1;
}

void low_task(void) {
  PLC_M(uint32_t, 8) += 1;
}

void task_a(void) {
  PLC_M(uint32_t, 12) += 1;
}

void task_b(void) {
  PLC_M(uint32_t, 16) += 1;
}

/* Counts before and behind a stop place. */
void stop_task(void) {
  PLC_M(uint32_t, 20) += 1;
  PLC_STOP();
  PLC_M(uint32_t, 24) += 1;
}

static inline uint32_t note(uint32_t id, uint32_t *block) {
  const uint32_t n = PLC_M(uint32_t, LOG_COUNT);
  if (n < LOG_ENTRIES) {
    PLC_M(uint32_t, LOG_FIRST + 16 * n) = id;
    PLC_M(uint32_t, LOG_FIRST + 16 * n + 4) = block[0];
    PLC_M(uint32_t, LOG_FIRST + 16 * n + 8) = block[1];
    PLC_M(uint32_t, LOG_FIRST + 16 * n + 12) = block[2];
    PLC_M(uint32_t, LOG_COUNT) = n + 1;
  }
  block[3] = 100 + id;
  return block[3];
}

uint32_t event_1(uint32_t *block) {
  return note(1, block);
}
uint32_t event_2(uint32_t *block) {
  return note(2, block);
}
uint32_t event_3(uint32_t *block) {
  return note(3, block);
}
uint32_t event_4(uint32_t *block) {
  return note(4, block);
}
uint32_t event_5(uint32_t *block) {
  return note(5, block);
}
uint32_t event_6(uint32_t *block) {
  return note(6, block);
}

void PLC_PRG(void) {
  PLC_M(uint32_t, 28) += 1;
}
