/* More than 64 KB of code: 48 POUs of unrolled work on M, GV and retain
   variables, so that fixups lie on several 64 KB pages. Generated once;
   edit freely. */
#include "plc.h"

/* One entry for each work function, all zero at start. Every function reads all 48 entries but
   raises only the one with its own number. */
uint32_t table[48];
/* Raised in step with table, so an entry here differs from its partner only by the value it
   started with. */
PLC_RETAIN uint32_t kept[48];

/* Uses the n of the enclosing function, so it works only where such a constant exists. With n = 5
   and k = 62 it adds table[19] ^ kept[14] to the M word at byte offset 12. The offsets stay
   between 0 and 252. Sums may be passed as k without parentheses, because k is only ever added to
   before the remainder is taken. */
#define STEP(k) PLC_M(uint32_t, 4 * ((n + k) % 64)) += table[(n + k) % 48] ^ kept[(k) % 48];
/* The steps bring their own semicolons, so none stand between them. */
#define STEP8(k)                                                                                   \
  STEP(k) STEP(k + 1) STEP(k + 2) STEP(k + 3) STEP(k + 4) STEP(k + 5) STEP(k + 6) STEP(k + 7)
/* With k running from 0 to 63, each of the 64 M words is changed exactly once, while 16 of the 48
   table entries are read twice. The 48 functions together hold 3072 such statements; turning them
   into a loop or a shared helper would take away the code size this program exists for. */
#define STEP64(k)                                                                                  \
  STEP8(k)                                                                                         \
  STEP8(k + 8) STEP8(k + 16) STEP8(k + 24) STEP8(k + 32) STEP8(k + 40) STEP8(k + 48) STEP8(k + 56)

/* The enumerator makes n a compile-time constant, so every index is fixed in the code. Both
   counters are raised after the steps, which therefore still see the old values. With n = 0 the
   two indexes in a step are equal, so this function adds 0 to M for as long as table and kept
   match; it changes M when kept starts with values from an earlier run. */
void work0(void) {
  enum { n = 0 };
  STEP64(0) table[n] += 1;
  kept[n] += 1;
}
/* Here the indexes differ by one. If all entries were 0 before work0 ran, step 0 computes table[1]
   ^ kept[0] = 0 ^ 1 and adds 1 to M word 1, and step 47 computes table[0] ^ kept[47] = 1 ^ 0 and
   adds 1 to word 48. */
void work1(void) {
  enum { n = 1 };
  STEP64(0) table[n] += 1;
  kept[n] += 1;
}
/* The number in the name and the value of n must agree from here on: a repeated n would raise one
   entry twice and leave another unchanged. */
void work2(void) {
  enum { n = 2 };
  STEP64(0) table[n] += 1;
  kept[n] += 1;
}
void work3(void) {
  enum { n = 3 };
  STEP64(0) table[n] += 1;
  kept[n] += 1;
}
void work4(void) {
  enum { n = 4 };
  STEP64(0) table[n] += 1;
  kept[n] += 1;
}
void work5(void) {
  enum { n = 5 };
  STEP64(0) table[n] += 1;
  kept[n] += 1;
}
void work6(void) {
  enum { n = 6 };
  STEP64(0) table[n] += 1;
  kept[n] += 1;
}
void work7(void) {
  enum { n = 7 };
  STEP64(0) table[n] += 1;
  kept[n] += 1;
}
void work8(void) {
  enum { n = 8 };
  STEP64(0) table[n] += 1;
  kept[n] += 1;
}
void work9(void) {
  enum { n = 9 };
  STEP64(0) table[n] += 1;
  kept[n] += 1;
}
void work10(void) {
  enum { n = 10 };
  STEP64(0) table[n] += 1;
  kept[n] += 1;
}
void work11(void) {
  enum { n = 11 };
  STEP64(0) table[n] += 1;
  kept[n] += 1;
}
void work12(void) {
  enum { n = 12 };
  STEP64(0) table[n] += 1;
  kept[n] += 1;
}
void work13(void) {
  enum { n = 13 };
  STEP64(0) table[n] += 1;
  kept[n] += 1;
}
void work14(void) {
  enum { n = 14 };
  STEP64(0) table[n] += 1;
  kept[n] += 1;
}
void work15(void) {
  enum { n = 15 };
  STEP64(0) table[n] += 1;
  kept[n] += 1;
}
void work16(void) {
  enum { n = 16 };
  STEP64(0) table[n] += 1;
  kept[n] += 1;
}
void work17(void) {
  enum { n = 17 };
  STEP64(0) table[n] += 1;
  kept[n] += 1;
}
void work18(void) {
  enum { n = 18 };
  STEP64(0) table[n] += 1;
  kept[n] += 1;
}
void work19(void) {
  enum { n = 19 };
  STEP64(0) table[n] += 1;
  kept[n] += 1;
}
void work20(void) {
  enum { n = 20 };
  STEP64(0) table[n] += 1;
  kept[n] += 1;
}
void work21(void) {
  enum { n = 21 };
  STEP64(0) table[n] += 1;
  kept[n] += 1;
}
void work22(void) {
  enum { n = 22 };
  STEP64(0) table[n] += 1;
  kept[n] += 1;
}
void work23(void) {
  enum { n = 23 };
  STEP64(0) table[n] += 1;
  kept[n] += 1;
}
void work24(void) {
  enum { n = 24 };
  STEP64(0) table[n] += 1;
  kept[n] += 1;
}
void work25(void) {
  enum { n = 25 };
  STEP64(0) table[n] += 1;
  kept[n] += 1;
}
void work26(void) {
  enum { n = 26 };
  STEP64(0) table[n] += 1;
  kept[n] += 1;
}
void work27(void) {
  enum { n = 27 };
  STEP64(0) table[n] += 1;
  kept[n] += 1;
}
void work28(void) {
  enum { n = 28 };
  STEP64(0) table[n] += 1;
  kept[n] += 1;
}
void work29(void) {
  enum { n = 29 };
  STEP64(0) table[n] += 1;
  kept[n] += 1;
}
void work30(void) {
  enum { n = 30 };
  STEP64(0) table[n] += 1;
  kept[n] += 1;
}
void work31(void) {
  enum { n = 31 };
  STEP64(0) table[n] += 1;
  kept[n] += 1;
}
void work32(void) {
  enum { n = 32 };
  STEP64(0) table[n] += 1;
  kept[n] += 1;
}
void work33(void) {
  enum { n = 33 };
  STEP64(0) table[n] += 1;
  kept[n] += 1;
}
void work34(void) {
  enum { n = 34 };
  STEP64(0) table[n] += 1;
  kept[n] += 1;
}
void work35(void) {
  enum { n = 35 };
  STEP64(0) table[n] += 1;
  kept[n] += 1;
}
void work36(void) {
  enum { n = 36 };
  STEP64(0) table[n] += 1;
  kept[n] += 1;
}
void work37(void) {
  enum { n = 37 };
  STEP64(0) table[n] += 1;
  kept[n] += 1;
}
void work38(void) {
  enum { n = 38 };
  STEP64(0) table[n] += 1;
  kept[n] += 1;
}
void work39(void) {
  enum { n = 39 };
  STEP64(0) table[n] += 1;
  kept[n] += 1;
}
void work40(void) {
  enum { n = 40 };
  STEP64(0) table[n] += 1;
  kept[n] += 1;
}
void work41(void) {
  enum { n = 41 };
  STEP64(0) table[n] += 1;
  kept[n] += 1;
}
void work42(void) {
  enum { n = 42 };
  STEP64(0) table[n] += 1;
  kept[n] += 1;
}
void work43(void) {
  enum { n = 43 };
  STEP64(0) table[n] += 1;
  kept[n] += 1;
}
void work44(void) {
  enum { n = 44 };
  STEP64(0) table[n] += 1;
  kept[n] += 1;
}
void work45(void) {
  enum { n = 45 };
  STEP64(0) table[n] += 1;
  kept[n] += 1;
}
void work46(void) {
  enum { n = 46 };
  STEP64(0) table[n] += 1;
  kept[n] += 1;
}
/* The largest n wraps earliest: step 1 already reads table[0], and step 17 reaches M word 0. The
   last step has n + k = 110, which gives M word 46 and table[14], still within range. */
void work47(void) {
  enum { n = 47 };
  STEP64(0) table[n] += 1;
  kept[n] += 1;
}

/* Each function needs a slot here, as PLC_PRG calls it by its slot name and not directly. A new
   function needs the function itself, a slot, a call below and room in both arrays. */
PLC_POU_SLOT(work0);
PLC_POU_SLOT(work1);
PLC_POU_SLOT(work2);
PLC_POU_SLOT(work3);
PLC_POU_SLOT(work4);
PLC_POU_SLOT(work5);
PLC_POU_SLOT(work6);
PLC_POU_SLOT(work7);
PLC_POU_SLOT(work8);
PLC_POU_SLOT(work9);
PLC_POU_SLOT(work10);
PLC_POU_SLOT(work11);
PLC_POU_SLOT(work12);
PLC_POU_SLOT(work13);
PLC_POU_SLOT(work14);
PLC_POU_SLOT(work15);
PLC_POU_SLOT(work16);
PLC_POU_SLOT(work17);
PLC_POU_SLOT(work18);
PLC_POU_SLOT(work19);
PLC_POU_SLOT(work20);
PLC_POU_SLOT(work21);
PLC_POU_SLOT(work22);
PLC_POU_SLOT(work23);
PLC_POU_SLOT(work24);
PLC_POU_SLOT(work25);
PLC_POU_SLOT(work26);
PLC_POU_SLOT(work27);
PLC_POU_SLOT(work28);
PLC_POU_SLOT(work29);
PLC_POU_SLOT(work30);
PLC_POU_SLOT(work31);
PLC_POU_SLOT(work32);
PLC_POU_SLOT(work33);
PLC_POU_SLOT(work34);
PLC_POU_SLOT(work35);
PLC_POU_SLOT(work36);
PLC_POU_SLOT(work37);
PLC_POU_SLOT(work38);
PLC_POU_SLOT(work39);
PLC_POU_SLOT(work40);
PLC_POU_SLOT(work41);
PLC_POU_SLOT(work42);
PLC_POU_SLOT(work43);
PLC_POU_SLOT(work44);
PLC_POU_SLOT(work45);
PLC_POU_SLOT(work46);
PLC_POU_SLOT(work47);

/* Runs the slots once each in rising order, and the results in M depend on that order: each
   function sees the entries raised by those before it, while the later entries still hold the
   values of the previous pass. One pass raises every entry of table and kept by one. */
void PLC_PRG(void) {
  work0_slot();
  work1_slot();
  work2_slot();
  work3_slot();
  work4_slot();
  work5_slot();
  work6_slot();
  work7_slot();
  work8_slot();
  work9_slot();
  work10_slot();
  work11_slot();
  work12_slot();
  work13_slot();
  work14_slot();
  work15_slot();
  work16_slot();
  work17_slot();
  work18_slot();
  work19_slot();
  work20_slot();
  work21_slot();
  work22_slot();
  work23_slot();
  work24_slot();
  work25_slot();
  work26_slot();
  work27_slot();
  work28_slot();
  work29_slot();
  work30_slot();
  work31_slot();
  work32_slot();
  work33_slot();
  work34_slot();
  work35_slot();
  work36_slot();
  work37_slot();
  work38_slot();
  work39_slot();
  work40_slot();
  work41_slot();
  work42_slot();
  work43_slot();
  work44_slot();
  work45_slot();
  work46_slot();
  /* By now 47 entries have been raised in this pass; the one raised here is first seen by work0 in
     the next. */
  work47_slot();
}
