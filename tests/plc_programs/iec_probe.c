/* Calls the IEC string functions, standard function blocks and value and
   text conversions as the test asks through M. The test writes a batch of
   calls and their texts, then a new request number into MD0; the cycle runs
   the calls in order, stores their results and sets MD4 to the request.

   M layout (byte offsets):
     0 request, 4 done, 8 number of calls, 12 end of the result texts
     0x40: calls of 48 bytes: 0 op, 4 four argument words (a text or a
           record is its M offset), 20 EAX of the call, 24 the text address
           returned, 28 the M offset its text was copied to (0 when none),
           32 byte 255 of a string result's buffer, 40 the double an LREAL
           result left.
     0x8000 on: the result texts, each with its terminator.
   Narrow arguments (LIMIT's INTs, the initialisers' flag) are passed as full
   words, so that the test can fill their upper bits with garbage. */
#include "plc.h"

PLC_IMPORT(char *, CONCAT, (const char *, const char *));
PLC_IMPORT(char *, DELETE, (const char *, int32_t, int32_t));
PLC_IMPORT(uint32_t, FIND, (const char *, const char *));
PLC_IMPORT(char *, INSERT, (const char *, const char *, int32_t));
PLC_IMPORT(char *, LEFT, (const char *, int32_t));
PLC_IMPORT(uint32_t, LEN, (const char *));
PLC_IMPORT(uint32_t, LIMIT, (uint32_t, uint32_t, uint32_t));
PLC_IMPORT(char *, MID, (const char *, int32_t, int32_t));
PLC_IMPORT(char *, REPLACE, (const char *, const char *, int32_t, int32_t));
PLC_IMPORT(char *, RIGHT, (const char *, int32_t));
PLC_IMPORT(const char *, real_to_string, (double, int32_t));
PLC_IMPORT(const char *, any_to_string, (uint32_t, int32_t));
PLC_IMPORT(double, string_to_real, (const char *));
PLC_IMPORT(uint32_t, string_to_any, (const char *, int32_t));

#define BLOCK(name)                                                                                \
  PLC_IMPORT(void, name, (void *));                                                                \
  PLC_IMPORT(uint32_t, name##init, (void *, uint32_t))
BLOCK(CTU);
BLOCK(CTD);
BLOCK(CTUD);
BLOCK(R_TRIG);
BLOCK(F_TRIG);
BLOCK(RS);
BLOCK(SR);
BLOCK(SEMA);
BLOCK(TON);
BLOCK(TOF);
BLOCK(TP);
BLOCK(RTC);

enum {
  OP_CONCAT = 1,
  OP_DELETE,
  OP_FIND,
  OP_INSERT,
  OP_LEFT,
  OP_LEN,
  OP_LIMIT,
  OP_MID,
  OP_REPLACE,
  OP_RIGHT,
  OP_REAL_TO_STRING,
  OP_ANY_TO_STRING,
  OP_STRING_TO_REAL,
  OP_STRING_TO_ANY,
  OP_TEXT_OF_CALL, /* copies the text now at the address an earlier call returned */
  OP_BLOCKS = 32,  /* 32 + 2 * block: the block; one more: its initialiser */
};

#define CALLS 0x40
#define CALL_SIZE 48
#define MAX_CALLS 160
#define RESULTS 0x8000
#define RESULTS_END 0x10000

#define ARG(call, n) PLC_M(uint32_t, (call) + 4 + 4 * (n))
#define TEXT(call, n) ((const char *)(plc_m + ARG(call, n)))
#define RECORD(call) ((void *)(plc_m + ARG(call, 0)))

/* Copies a text into the result area; returns its M offset, 0 when it does
   not fit. */
static uint32_t keep(const char *text, uint32_t *cursor) {
  uint32_t at = *cursor;
  uint32_t n = 0;
  while (n < 256 && text[n] != 0)
    ++n;
  if (at + n + 1 > RESULTS_END)
    return 0;
  for (uint32_t i = 0; i < n; ++i)
    PLC_M(char, at + i) = text[i];
  PLC_M(char, at + n) = 0;
  *cursor = at + n + 1;
  return at;
}

static double to_double(uint32_t low, uint32_t high) {
  union {
    uint32_t word[2];
    double value;
  } u;
  u.word[0] = low;
  u.word[1] = high;
  return u.value;
}

static uint32_t call_block(uint32_t op, void *record, uint32_t flag) {
  switch (op) {
#define BLOCK_CASE(n, name)                                                                        \
  case OP_BLOCKS + 2 * (n):                                                                        \
    name(record);                                                                                  \
    return 0;                                                                                      \
  case OP_BLOCKS + 2 * (n) + 1:                                                                    \
    return name##init(record, flag);
    BLOCK_CASE(0, CTU)
    BLOCK_CASE(1, CTD)
    BLOCK_CASE(2, CTUD)
    BLOCK_CASE(3, R_TRIG)
    BLOCK_CASE(4, F_TRIG)
    BLOCK_CASE(5, RS)
    BLOCK_CASE(6, SR)
    BLOCK_CASE(7, SEMA)
    BLOCK_CASE(8, TON)
    BLOCK_CASE(9, TOF)
    BLOCK_CASE(10, TP)
    BLOCK_CASE(11, RTC)
  }
  return 0xDEADDEAD;
}

static void run(uint32_t call, uint32_t *cursor) {
  const uint32_t op = PLC_M(uint32_t, call);
  const char *text = 0;
  int ring = 1; /* a result of the string functions' ring */
  uint32_t result = 0;
  switch (op) {
  case OP_CONCAT:
    text = CONCAT(TEXT(call, 0), TEXT(call, 1));
    break;
  case OP_DELETE:
    text = DELETE(TEXT(call, 0), ARG(call, 1), ARG(call, 2));
    break;
  case OP_FIND:
    result = FIND(TEXT(call, 0), TEXT(call, 1));
    break;
  case OP_INSERT:
    text = INSERT(TEXT(call, 0), TEXT(call, 1), ARG(call, 2));
    break;
  case OP_LEFT:
    text = LEFT(TEXT(call, 0), ARG(call, 1));
    break;
  case OP_LEN:
    result = LEN(TEXT(call, 0));
    break;
  case OP_LIMIT:
    result = LIMIT(ARG(call, 0), ARG(call, 1), ARG(call, 2));
    break;
  case OP_MID:
    text = MID(TEXT(call, 0), ARG(call, 1), ARG(call, 2));
    break;
  case OP_REPLACE:
    text = REPLACE(TEXT(call, 0), TEXT(call, 1), ARG(call, 2), ARG(call, 3));
    break;
  case OP_RIGHT:
    text = RIGHT(TEXT(call, 0), ARG(call, 1));
    break;
  case OP_REAL_TO_STRING:
    text = real_to_string(to_double(ARG(call, 0), ARG(call, 1)), ARG(call, 2));
    ring = 0;
    break;
  case OP_ANY_TO_STRING:
    text = any_to_string(ARG(call, 0), ARG(call, 1));
    ring = 0;
    break;
  case OP_STRING_TO_REAL:
    PLC_M(double, call + 40) = string_to_real(TEXT(call, 0));
    break;
  case OP_STRING_TO_ANY:
    result = string_to_any(TEXT(call, 0), ARG(call, 1));
    break;
  case OP_TEXT_OF_CALL:
    text = (const char *)PLC_M(uint32_t, CALLS + CALL_SIZE * ARG(call, 0) + 24);
    ring = 0;
    break;
  default:
    result = call_block(op, RECORD(call), ARG(call, 1));
    break;
  }
  PLC_M(uint32_t, call + 20) = result;
  PLC_M(uint32_t, call + 24) = (uint32_t)text;
  PLC_M(uint32_t, call + 28) = text ? keep(text, cursor) : 0;
  PLC_M(uint32_t, call + 32) = text && ring ? (uint8_t)text[255] : 0;
}

void PLC_PRG(void) {
  const uint32_t request = PLC_M(uint32_t, 0);
  if (request == PLC_M(uint32_t, 4))
    return;
  uint32_t count = PLC_M(uint32_t, 8);
  uint32_t cursor = RESULTS;
  if (count > MAX_CALLS)
    count = MAX_CALLS;
  for (uint32_t i = 0; i < count; ++i)
    run(CALLS + CALL_SIZE * i, &cursor);
  PLC_M(uint32_t, 12) = cursor;
  PLC_M(uint32_t, 4) = request;
}
