/* Runs SYSCALL and the entries beside it on what the test writes into M.

   M: MD0 request counter (the test bumps it), MD4 the request served, MD8
   what to call: 0 SYSCALL on the parameter block, 1 SYSCALLinit on it with
   the flag word MD12 (its BOOL result in MB16), 2 ExecCallbackPrg (MB16),
   COUNT2 (MD20) and PMCLL (MD24). MD28 holds the address of M. The
   parameter block lies at byte 0x21, off any alignment. */
#include "plc.h"

PLC_IMPORT(void, SYSCALL, (volatile void *));
PLC_IMPORT(uint8_t, SYSCALLinit, (volatile void *, uint32_t));
PLC_IMPORT(uint8_t, ExecCallbackPrg, (void));
PLC_IMPORT(uint32_t, COUNT2, (void));
PLC_IMPORT(uint32_t, PMCLL, (void));

enum { kBlock = 0x21 };

void PLC_PRG(void) {
  PLC_M(uint32_t, 28) = (uint32_t)plc_m;
  const uint32_t request = PLC_M(uint32_t, 0);
  if (request == PLC_M(uint32_t, 4))
    return;
  volatile void *block = &PLC_M(uint8_t, kBlock);
  switch (PLC_M(uint32_t, 8)) {
  case 0:
    SYSCALL(block);
    break;
  case 1:
    PLC_M(uint8_t, 16) = SYSCALLinit(block, PLC_M(uint32_t, 12));
    break;
  case 2:
    PLC_M(uint8_t, 16) = ExecCallbackPrg();
    PLC_M(uint32_t, 20) = COUNT2();
    PLC_M(uint32_t, 24) = PMCLL();
    break;
  }
  PLC_M(uint32_t, 4) = request;
}
