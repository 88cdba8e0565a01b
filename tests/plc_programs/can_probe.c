/* Calls the CANopen library's functions by number on what the test writes
   into M (cells and numbers in can_probe.h), and every cycle runs the PDO1
   blocks of one node and CBSTATE of line 0; the TASK_ERRPROT POU keeps the
   event information of the master's node-state messages. */
#include "can_probe.h"
#include "plc_can.h"

/* Each cycle initialises the block instances if needed, makes at most one requested call, then
   runs the PDO1 blocks and CBSTATE and copies their outputs into M. The instances are static, so
   whatever a block keeps in its record lasts from one cycle to the next. The event record is
   shared: PLC_PRG initialises it, errprot_task passes it to its block and reads it. */
static struct CBTXPDOL tx;
static struct CBRXPDOL rx;
static struct CBSTATE state;
static struct CBErrProtEventInfo event;
static uint8_t initialised; /* 0 again after a reset */

/* Argument word n as a full 32-bit cell: A(5) lies at byte 12 + 4 * 5 = 32, just below the result
   word at 36. */
#define A(n) PLC_M(uint32_t, kCanProbeArgs + 4 * (n))

/* The casts cut each argument word to its parameter's width, so 0x10005 arrives as 5 in a
   uint16_t. Numbers start at 0, so a call cell left at 0 means CBHWDEF. */
static uint32_t Call(uint32_t what) {
  switch (what) {
  case kCanProbe_CBHWDEF:
    return CBHWDEF((uint16_t)A(0), (uint16_t)A(1), (uint8_t)A(2), (uint8_t)A(3), A(4));
  case kCanProbe_CBUSINST:
    return CBUSINST((uint16_t)A(0), (uint16_t)A(1), (uint16_t)A(2));
  case kCanProbe_CBUSRUN:
    return CBUSRUN((uint16_t)A(0));
  case kCanProbe_CBUSUNI:
    return CBUSUNI((uint16_t)A(0));
  case kCanProbe_CBUSCMD:
    return CBUSCMD((uint16_t)A(0), (uint16_t)A(1), (uint16_t)A(2));
  case kCanProbe_CBUSSYNC:
    return CBUSSYNC((uint16_t)A(0), (uint16_t)A(1));
  case kCanProbe_CBDEVINS:
    return CBDEVINS((uint16_t)A(0), (uint16_t)A(1), (uint8_t)A(2), (uint16_t)A(3));
  case kCanProbe_CBDEVUNI:
    return CBDEVUNI((uint16_t)A(0), (uint16_t)A(1));
  case kCanProbe_CBIDTDEF:
    return CBIDTDEF((uint16_t)A(0), (uint16_t)A(1), (uint16_t)A(2), (uint16_t)A(3));
  case kCanProbe_CBSRDPAR:
    return CBSRDPAR((uint16_t)A(0), (uint16_t)A(1), (uint16_t)A(2), (uint8_t)A(3));
  case kCanProbe_CBSWRPAR:
    return CBSWRPAR((uint16_t)A(0), (uint16_t)A(1), (uint16_t)A(2), (uint8_t)A(3), A(4),
                    (uint16_t)A(5));
  case kCanProbe_CBSDOSTA:
    return CBSDOSTA((uint16_t)A(0), (uint16_t)A(1));
  case kCanProbe_CBGETPAR:
    return CBGETPAR((uint16_t)A(0), (uint16_t)A(1));
  case kCanProbe_CBCLRSDO:
    return CBCLRSDO((uint16_t)A(0), (uint16_t)A(1));
  case kCanProbe_CBErrProtInit:
    return CBErrProtInit((uint16_t)A(0), (uint16_t)A(1), (uint16_t)A(2), A(3), (uint16_t)A(4));
  }
  /* Reached by numbers from 15 (kCanProbeFunctions) up; the request still counts as served. */
  return 0xDEADDEAD;
}

static void Pdo1(uint16_t node) {
  tx.NODE = rx.NODE = node;
  tx.PDONR = rx.PDONR = 1;
  tx.ONCHANGE = 1;
  tx.DATA1 = PLC_M(uint32_t, kCanProbeTx);
  tx.DATA2 = PLC_M(uint32_t, kCanProbeTx + 4);
  CBTXPDOL(&tx);
  CBRXPDOL(&rx);
  PLC_M(uint32_t, kCanProbeRx) = rx.DATA1;
  PLC_M(uint32_t, kCanProbeRx + 4) = rx.DATA2;
  PLC_M(uint8_t, kCanProbeTxError) = tx.ERROR;
  PLC_M(uint8_t, kCanProbeRxError) = rx.ERROR;
}

void errprot_task(void) {
  CBErrProtEventInfo(&event);
  PLC_M(uint32_t, kCanProbeErrProtRuns) += 1;
  PLC_M(uint32_t, kCanProbeLastEvent) = event.EVENT;
  /* Other events leave the copied record alone, so the last time-out stays readable after later
     messages. */
  if (event.EVENT == 4) {
    const uint8_t *from = (const uint8_t *)&event;
    unsigned i;
    for (i = 0; i < sizeof event; ++i)
      PLC_M(uint8_t, kCanProbeTimeout + i) = from[i];
  }
}

void PLC_PRG(void) {
  /* Read once, so a bump arriving during the call still differs from the served word and is
     handled next cycle. */
  const uint32_t request = PLC_M(uint32_t, kCanProbeRequest);
  if (!initialised) {
    CBTXPDOLinit(&tx, 0);
    CBRXPDOLinit(&rx, 0);
    CBSTATEinit(&state, 0);
    CBErrProtEventInfoinit(&event, 0);
    initialised = 1;
  }
  PLC_M(uint32_t, kCanProbeCycles) += 1;
  if (request != PLC_M(uint32_t, kCanProbeServed)) {
    /* The result must be stored before the served word, which tells the test that it is ready. */
    PLC_M(uint32_t, kCanProbeResult) = Call(PLC_M(uint32_t, kCanProbeCall));
    PLC_M(uint32_t, kCanProbeServed) = request;
  }
  /* With node 0 the RX and ERROR cells keep their last values. */
  if (PLC_M(uint16_t, kCanProbePdoNode) != 0)
    Pdo1(PLC_M(uint16_t, kCanProbePdoNode));
  CBSTATE(&state);
  PLC_M(uint16_t, kCanProbeNmtState) = state.NMTSTATE;
  PLC_M(uint8_t, kCanProbeStateBits + 0) = state.RXOVERRUN;
  PLC_M(uint8_t, kCanProbeStateBits + 1) = state.OVERRUN;
  PLC_M(uint8_t, kCanProbeStateBits + 2) = state.BUSOFF;
  PLC_M(uint8_t, kCanProbeStateBits + 3) = state.ERRWARNING;
  PLC_M(uint8_t, kCanProbeStateBits + 4) = state.ERRCLEARED;
  PLC_M(uint8_t, kCanProbeStateBits + 5) = state.TXOVERRUN;
}
