/* Strings for the HMI's extension plug-ins. Each cycle: MD4 holds the
   address of the greeting IB0 chooses (0..2, any other the farewell); MD8
   the address of a 256-byte text, which the program copies into Q from byte
   0 (up to its end, at most 255 characters and the terminator) with its
   length in MW12; MD20 a code address (the cycle's own entry); MD24 and MD28
   the guard words just before and after the text. M bytes 0 to 3 stay
   untouched. */
#include "plc.h"

PLC_POU_SLOT(PLC_PRG);

static const char *const greetings[] = {"hello", "good morning", "servus"};
static const char *farewell = "bye";

/* The text between two guard words the program never writes. */
struct Box {
  uint32_t before;
  char text[256];
  uint32_t after;
};
struct Box box = {0x11223344u, "", 0x55667788u};

void PLC_PRG(void) {
  unsigned which = PLC_I(uint8_t, 0);
  PLC_M(uint32_t, 4) = (uint32_t)(which < 3 ? greetings[which] : farewell);
  PLC_M(uint32_t, 8) = (uint32_t)box.text;
  const volatile char *text = box.text;
  unsigned n = 0;
  while (n < 255 && text[n] != 0) {
    PLC_Q(char, n) = text[n];
    ++n;
  }
  PLC_Q(char, n) = 0;
  PLC_M(uint16_t, 12) = (uint16_t)n;
  PLC_M(uint32_t, 20) = (uint32_t)PLC_PRG_slot;
  PLC_M(uint32_t, 24) = *(const volatile uint32_t *)&box.before;
  PLC_M(uint32_t, 28) = *(const volatile uint32_t *)&box.after;
}
