/* Calls the REAL, mathematical and division entries on operands the test
   writes into M, and leaves what each call left behind in M.

   M: MD0 request counter (the test bumps it), MD4 the request served, MD8
   the number of cases, MD12 the stack skew at the call (0, 4, 8 or 12: the
   stack pointer is that far below a multiple of 16), MD16 calls per case
   (the record of the last is kept).
   Cases from byte 0x100, 7 words each: entry number (the order of
   `entry_address`), argument words (0 to 4), 1 when the result is a
   floating one, then the argument words, low word of an LREAL first.
   Records from byte 0x2000, 8 words each: EAX; ST(0) as an 80-bit value
   (popped, floating results only) in 10 bytes and 2 zero bytes; the x87 tag
   word and status word right after the call; 1 when EBX, ESI, EDI, EBP and
   ESP came back unchanged; the x87 control word after the call.

   bench_calls and bench_inline do the same REAL arithmetic through the
   entries and inline, for the benchmark. */
#include "plc.h"

PLC_IMPORT(float, real_add, (float, float));
PLC_IMPORT(float, real_sub, (float, float));
PLC_IMPORT(float, real_mul, (float, float));
PLC_IMPORT(float, real_div, (float, float));
PLC_IMPORT(uint32_t, real_eq, (float, float));
PLC_IMPORT(uint32_t, real_ne, (float, float));
PLC_IMPORT(uint32_t, real_lt, (float, float));
PLC_IMPORT(uint32_t, real_le, (float, float));
PLC_IMPORT(uint32_t, real_gt, (float, float));
PLC_IMPORT(uint32_t, real_ge, (float, float));
PLC_IMPORT(int32_t, real_to_long, (float));
PLC_IMPORT(float, long_to_real, (int32_t));
PLC_IMPORT(uint32_t, real_to_ulong, (float));
PLC_IMPORT(float, ulong_to_real, (uint32_t));
PLC_IMPORT(uint32_t, real_to_dword, (double));
PLC_IMPORT(double, real_abs, (double));
PLC_IMPORT(uint32_t, long_div, (uint32_t, uint32_t));
PLC_IMPORT(int32_t, long_div_signed, (int32_t, int32_t));
PLC_IMPORT(uint32_t, long_mod, (uint32_t, uint32_t));
PLC_IMPORT(int32_t, long_mod_signed, (int32_t, int32_t));
PLC_IMPORT(double, SIN, (double));
PLC_IMPORT(double, COS, (double));
PLC_IMPORT(double, TAN, (double));
PLC_IMPORT(double, ATAN, (double));
PLC_IMPORT(double, ASIN, (double));
PLC_IMPORT(double, ACOS, (double));
PLC_IMPORT(double, LN, (double));
PLC_IMPORT(double, LOG, (double));
PLC_IMPORT(double, EXP, (double));
PLC_IMPORT(double, SQRT, (double));
PLC_IMPORT(int32_t, TRUNC, (double));
PLC_IMPORT(double, EXPT, (double, double));

struct call_record {
  uint32_t eax;
  uint8_t st0[12];
  uint32_t tag;
  uint32_t status;
  uint32_t kept;
  uint32_t control;
};

/* probe_call(entry, args, count, skew, floating, record): calls the entry
   with count argument words, the stack pointer skew bytes below a multiple
   of 16 at the call and known values in the registers the entry must keep,
   then records what it left. */
void probe_call(uint32_t entry, const uint32_t *args, uint32_t count, uint32_t skew,
                uint32_t floating, struct call_record *record) __asm__("probe_call");
uint32_t probe_saved_esp, probe_saved_ebp, probe_eax;
uint8_t probe_env[28];

__asm__(".pushsection .text.probe_call, \"ax\", @progbits\n"
        "probe_call:\n"
        "  pushl %ebp\n"
        "  movl %esp, %ebp\n"
        "  pushl %ebx\n"
        "  pushl %esi\n"
        "  pushl %edi\n"
        "  movl %esp, %eax\n"
        "  subl $64, %eax\n"
        "  andl $-16, %eax\n"
        "  subl 20(%ebp), %eax\n"
        "  movl %eax, %esp\n"
        "  movl 12(%ebp), %esi\n"
        "  xorl %edx, %edx\n"
        "1:\n"
        "  cmpl 16(%ebp), %edx\n"
        "  jae 2f\n"
        "  movl (%esi,%edx,4), %eax\n"
        "  movl %eax, (%esp,%edx,4)\n"
        "  incl %edx\n"
        "  jmp 1b\n"
        "2:\n"
        "  movl 8(%ebp), %eax\n"
        "  movl %esp, probe_saved_esp\n"
        "  movl %ebp, probe_saved_ebp\n"
        "  movl $0x11111111, %ebx\n"
        "  movl $0x22222222, %esi\n"
        "  movl $0x33333333, %edi\n"
        "  movl $0x44444444, %ebp\n"
        "  call *%eax\n"
        "  movl %eax, probe_eax\n"
        "  xorl %edx, %edx\n"
        "  cmpl $0x11111111, %ebx\n"
        "  jne 3f\n"
        "  cmpl $0x22222222, %esi\n"
        "  jne 3f\n"
        "  cmpl $0x33333333, %edi\n"
        "  jne 3f\n"
        "  cmpl $0x44444444, %ebp\n"
        "  jne 3f\n"
        "  cmpl probe_saved_esp, %esp\n"
        "  jne 3f\n"
        "  movl $1, %edx\n"
        "3:\n"
        "  movl probe_saved_esp, %esp\n"
        "  movl probe_saved_ebp, %ebp\n"
        "  fnstenv probe_env\n"
        "  fldenv probe_env\n"
        "  movl 28(%ebp), %edi\n"
        "  movl probe_eax, %eax\n"
        "  movl %eax, 0(%edi)\n"
        "  movl %edx, 24(%edi)\n"
        "  movzwl probe_env, %eax\n"
        "  movl %eax, 28(%edi)\n"
        "  movzwl probe_env+4, %eax\n"
        "  movl %eax, 20(%edi)\n"
        "  movzwl probe_env+8, %eax\n"
        "  movl %eax, 16(%edi)\n"
        "  cmpl $0, 24(%ebp)\n"
        "  je 4f\n"
        "  fstpt 4(%edi)\n"
        "4:\n"
        "  leal -12(%ebp), %esp\n"
        "  popl %edi\n"
        "  popl %esi\n"
        "  popl %ebx\n"
        "  popl %ebp\n"
        "  ret\n"
        ".popsection\n");

/* The entries by number, in the order of the library's table. */
static uint32_t entry_address(uint32_t number) {
  switch (number) {
  case 0: return (uint32_t)real_add;
  case 1: return (uint32_t)real_sub;
  case 2: return (uint32_t)real_mul;
  case 3: return (uint32_t)real_div;
  case 4: return (uint32_t)real_eq;
  case 5: return (uint32_t)real_ne;
  case 6: return (uint32_t)real_lt;
  case 7: return (uint32_t)real_le;
  case 8: return (uint32_t)real_gt;
  case 9: return (uint32_t)real_ge;
  case 10: return (uint32_t)real_to_long;
  case 11: return (uint32_t)long_to_real;
  case 12: return (uint32_t)real_to_ulong;
  case 13: return (uint32_t)ulong_to_real;
  case 14: return (uint32_t)real_to_dword;
  case 15: return (uint32_t)real_abs;
  case 16: return (uint32_t)long_div;
  case 17: return (uint32_t)long_div_signed;
  case 18: return (uint32_t)long_mod;
  case 19: return (uint32_t)long_mod_signed;
  case 20: return (uint32_t)SIN;
  case 21: return (uint32_t)COS;
  case 22: return (uint32_t)TAN;
  case 23: return (uint32_t)ATAN;
  case 24: return (uint32_t)ASIN;
  case 25: return (uint32_t)ACOS;
  case 26: return (uint32_t)LN;
  case 27: return (uint32_t)LOG;
  case 28: return (uint32_t)EXP;
  case 29: return (uint32_t)SQRT;
  case 30: return (uint32_t)TRUNC;
  case 31: return (uint32_t)EXPT;
  }
  return 0;
}

enum { kCases = 0x100, kCaseWords = 7, kRecords = 0x2000, kMaxCases = 256 };

void PLC_PRG(void) {
  const uint32_t request = PLC_M(uint32_t, 0);
  if (request == PLC_M(uint32_t, 4))
    return;
  uint32_t count = PLC_M(uint32_t, 8);
  if (count > kMaxCases)
    count = kMaxCases;
  const uint32_t skew = PLC_M(uint32_t, 12) & 12;
  const uint32_t calls = PLC_M(uint32_t, 16);
  for (uint32_t c = 0; c < count; ++c) {
    const uint32_t *in = (const uint32_t *)(plc_m + kCases + 4 * kCaseWords * c);
    struct call_record *record = (struct call_record *)(plc_m + kRecords + sizeof *record * c);
    const uint32_t entry = entry_address(in[0]);
    const uint32_t words = in[1] > 4 ? 4 : in[1];
    for (uint32_t n = 0; n < calls || n == 0; ++n) {
      for (unsigned i = 0; i < sizeof *record; ++i)
        ((volatile uint8_t *)record)[i] = 0;
      if (entry != 0)
        probe_call(entry, in + 3, words, skew, in[2], record);
    }
  }
  PLC_M(uint32_t, 4) = request;
}

/* n rounds of the four operators on a REAL; returns the value's bits. */
uint32_t bench_calls(uint32_t n) {
  float value = 1.0f;
  for (uint32_t i = 0; i < n; ++i) {
    value = real_add(value, 1.5f);
    value = real_mul(value, 1.25f);
    value = real_sub(value, 1.5f);
    value = real_div(value, 1.25f);
  }
  union {
    float f;
    uint32_t u;
  } bits = {value};
  return bits.u;
}

uint32_t bench_inline(uint32_t n) {
  volatile float add = 1.5f, mul = 1.25f;
  float value = 1.0f;
  for (uint32_t i = 0; i < n; ++i) {
    value = value + add;
    value = value * mul;
    value = value - add;
    value = value / mul;
  }
  union {
    float f;
    uint32_t u;
  } bits = {value};
  return bits.u;
}
