/* String literals and initialised pointers to them: each cycle writes the
   greeting of IB0 (0..2) into Q from byte 0, the CONCAT of two literals
   into Q from byte 64 and the length of the greeting into MW0. */
#include "plc.h"

PLC_IMPORT(char *, CONCAT, (const char *, const char *));

static const char *const greetings[] = {"hello", "good morning", "servus"};
static const char *farewell = "bye";
char buffer[32] = "initial";

static void copy(volatile char *to, const char *from) {
  do
    *to++ = *from;
  while (*from++ != 0);
}

void PLC_PRG(void) {
  unsigned which = PLC_I(uint8_t, 0);
  const char *text = which < 3 ? greetings[which] : farewell;
  copy((volatile char *)&PLC_Q(char, 0), text);
  copy((volatile char *)&PLC_Q(char, 64), CONCAT(buffer, " world"));
  unsigned n = 0;
  while (text[n] != 0)
    ++n;
  PLC_M(uint16_t, 0) = (uint16_t)n;
  buffer[0] = 'I';
}
