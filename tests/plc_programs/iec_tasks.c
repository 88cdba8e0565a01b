/* Two threads at the result rings: the motion task and the cycle each build
   texts with any_to_string and CONCAT in a loop and read every text again
   and again while the other thread builds its own. MD0 and MD8 count the
   rounds of the motion task and the cycle, MD4 and MD12 the texts they found
   changed under them. */
#include "plc.h"

PLC_IMPORT(char *, CONCAT, (const char *, const char *));
PLC_IMPORT(const char *, any_to_string, (uint32_t, int32_t));

#define TEXTS_PER_ROUND 8
#define READS_PER_TEXT 20

/* Whether text is prefix followed by n in decimal. */
static int holds(const char *text, const char *prefix, uint32_t n) {
  while (*prefix != 0)
    if (*text++ != *prefix++)
      return 0;
  char digits[10];
  int count = 0;
  do {
    digits[count++] = (char)('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (count > 0)
    if (*text++ != digits[--count])
      return 0;
  return *text == 0;
}

static uint32_t exercise(const char *prefix, uint32_t round) {
  uint32_t changed = 0;
  for (uint32_t i = 0; i < TEXTS_PER_ROUND; ++i) {
    const uint32_t n = round * TEXTS_PER_ROUND + i;
    const char *number = any_to_string(n, 5);
    const char *joined = CONCAT(prefix, number);
    for (int k = 0; k < READS_PER_TEXT; ++k) {
      changed += !holds(number, "", n);
      changed += !holds(joined, prefix, n);
    }
  }
  return changed;
}

void motion_task(void) {
  PLC_M(uint32_t, 4) += exercise("motion ", PLC_M(uint32_t, 0));
  PLC_M(uint32_t, 0) += 1;
}

void PLC_PRG(void) {
  PLC_M(uint32_t, 12) += exercise("cycle ", PLC_M(uint32_t, 8));
  PLC_M(uint32_t, 8) += 1;
}
