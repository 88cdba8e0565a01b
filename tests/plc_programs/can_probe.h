/* The cells of can_probe.c in M (byte offsets) and the CANopen functions
   it calls by number, shared with the tests that drive it. */
#ifndef CAN_PROBE_H
#define CAN_PROBE_H

/* clang-format off */
#define CAN_PROBE_FUNCTIONS(X) \
  X(CBHWDEF) X(CBUSINST) X(CBUSRUN) X(CBUSUNI) X(CBUSCMD) X(CBUSSYNC) X(CBDEVINS) X(CBDEVUNI) \
  X(CBIDTDEF) X(CBSRDPAR) X(CBSWRPAR) X(CBSDOSTA) X(CBGETPAR) X(CBCLRSDO) X(CBErrProtInit)
/* clang-format on */

#define CAN_PROBE_NUMBER(name) kCanProbe_##name,
enum CanProbeFunction { CAN_PROBE_FUNCTIONS(CAN_PROBE_NUMBER) kCanProbeFunctions };
#undef CAN_PROBE_NUMBER

enum {
  /* Requests: the test writes the call and its argument words, then bumps
     the request counter; the probe makes the call once, puts its result
     into the result word and the request into the served word. */
  kCanProbeRequest = 0,
  kCanProbeServed = 4,
  kCanProbeCall = 8,
  kCanProbeArgs = 12, /* six words */
  kCanProbeResult = 36,
  kCanProbeCycles = 40,
  /* PDO1 of this node handle (a word; 0: none) every cycle: CBTXPDOL with
     ONCHANGE from the two words TX, CBRXPDOL into the two words RX and the
     ERROR byte of each. */
  kCanProbePdoNode = 44,
  kCanProbeTx = 48,
  kCanProbeRx = 56,
  kCanProbeTxError = 64,
  kCanProbeRxError = 65,
  /* CBSTATE of line 0 every cycle: NMTSTATE (word), then its six BOOLs
     from RXOVERRUN to TXOVERRUN. */
  kCanProbeNmtState = 68,
  kCanProbeStateBits = 70,
  /* The TASK_ERRPROT POU: its runs, the last EVENT, and CBErrProtEventInfo's
     record (18 bytes) of the last supervision time-out (event 4). */
  kCanProbeErrProtRuns = 80,
  kCanProbeLastEvent = 84,
  kCanProbeTimeout = 88,
};

#endif
