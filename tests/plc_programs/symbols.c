/* Variables of every kind the symbol file describes: constants (read only),
   initialised and zeroed variables of 1, 2, 4 and 8 bytes, arrays,
   structures, a file-local variable, retain variables; the variables of M,
   I and Q are named on the builder's command line. */
#include "plc.h"

const uint16_t limits[3] = {10, 20, 30};
uint8_t mode = 3;
int16_t offsets[2][3] = {{1, 2, 3}, {4, 5, 6}};
uint32_t counter;
uint64_t total;
struct motor {
  uint8_t on;
  uint32_t speed;
} motors[2];
static uint32_t steps;
PLC_RETAIN uint32_t starts = 0;
PLC_RETAIN uint16_t history[4] = {0};

void PLC_PRG(void) {
  ++counter;
  ++steps;
  if (counter == 1)
    ++starts;
  total += PLC_I(uint16_t, 0);
  motors[mode & 1].speed = limits[counter % 3] + (uint32_t)offsets[1][counter % 3];
  history[counter & 3] = (uint16_t)steps;
  PLC_M(uint32_t, 0) = counter;
  PLC_Q(uint8_t, 0) = PLC_I(uint8_t, 4) & 1;
}
