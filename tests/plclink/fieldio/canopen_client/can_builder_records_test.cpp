// The CANopen library's instance records as builder programs declare them
// (tools/plcimg/include/plc_can.h) against the library's own: the same
// size and every field at the same offset. Checked when this compiles.
#include <cstddef>
#include <cstdint>

#include "plclink/fieldio/canopen_client/can_library.h"

namespace builder {
#include "plc_can.h"
} // namespace builder

namespace {

// Compares where a field starts, not its type: a field that is wider on one side shows up only by
// shifting a later field or the size. The struct keyword finds the record even if a function of
// the same name is declared beside it. A mismatch stops the build with a text such as
// "CBTXPDO.DATA".
#define SAME_FIELD(plc, field, lib, libField)                                                      \
  static_assert(offsetof(struct builder::plc, field) == offsetof(lib, libField), #plc "." #field)
// Catches what the offsets can't: an extra field at the end or different tail padding.
#define SAME_SIZE(plc, lib) static_assert(sizeof(struct builder::plc) == sizeof(lib), #plc)

// DATA is an array, so its length is covered by the offset of LINE, which follows it.
SAME_SIZE(CBTXPDO, CbTxPdoRecord);
SAME_FIELD(CBTXPDO, DATA, CbTxPdoRecord, data);
SAME_FIELD(CBTXPDO, LINE, CbTxPdoRecord, line);
SAME_FIELD(CBTXPDO, NODE, CbTxPdoRecord, node);
SAME_FIELD(CBTXPDO, PDONR, CbTxPdoRecord, pdoNumber);
SAME_FIELD(CBTXPDO, ONCHANGE, CbTxPdoRecord, onChange);
SAME_FIELD(CBTXPDO, ERROR, CbTxPdoRecord, error);

// DATA1 and DATA2 swapped would leave the size unchanged; only their offsets tell them apart.
SAME_SIZE(CBTXPDOL, CbTxPdoLRecord);
SAME_FIELD(CBTXPDOL, DATA1, CbTxPdoLRecord, data1);
SAME_FIELD(CBTXPDOL, DATA2, CbTxPdoLRecord, data2);
SAME_FIELD(CBTXPDOL, LINE, CbTxPdoLRecord, line);
SAME_FIELD(CBTXPDOL, NODE, CbTxPdoLRecord, node);
SAME_FIELD(CBTXPDOL, PDONR, CbTxPdoLRecord, pdoNumber);
SAME_FIELD(CBTXPDOL, ONCHANGE, CbTxPdoLRecord, onChange);
SAME_FIELD(CBTXPDOL, ERROR, CbTxPdoLRecord, error);

// Unlike the transmit record, the inputs come first and DATA follows PDONR.
SAME_SIZE(CBRXPDO, CbRxPdoRecord);
SAME_FIELD(CBRXPDO, LINE, CbRxPdoRecord, line);
SAME_FIELD(CBRXPDO, NODE, CbRxPdoRecord, node);
SAME_FIELD(CBRXPDO, PDONR, CbRxPdoRecord, pdoNumber);
SAME_FIELD(CBRXPDO, DATA, CbRxPdoRecord, data);
SAME_FIELD(CBRXPDO, ERROR, CbRxPdoRecord, error);

// Packing matters here: three 16-bit numbers ahead of a 32-bit DATA1 put it at 6 when packed and
// at 8 when aligned.
SAME_SIZE(CBRXPDOL, CbRxPdoLRecord);
SAME_FIELD(CBRXPDOL, LINE, CbRxPdoLRecord, line);
SAME_FIELD(CBRXPDOL, NODE, CbRxPdoLRecord, node);
SAME_FIELD(CBRXPDOL, PDONR, CbRxPdoLRecord, pdoNumber);
SAME_FIELD(CBRXPDOL, DATA1, CbRxPdoLRecord, data1);
SAME_FIELD(CBRXPDOL, DATA2, CbRxPdoLRecord, data2);
SAME_FIELD(CBRXPDOL, ERROR, CbRxPdoLRecord, error);

SAME_SIZE(CBTXTELE, CbTxTeleRecord);
SAME_FIELD(CBTXTELE, LASTDATA, CbTxTeleRecord, lastData);
SAME_FIELD(CBTXTELE, DATA1, CbTxTeleRecord, data1);
SAME_FIELD(CBTXTELE, DATA2, CbTxTeleRecord, data2);
SAME_FIELD(CBTXTELE, IDENT, CbTxTeleRecord, ident);
// The library also writes LENGTH back: 16#1F becomes 16#18 in the program's own record.
SAME_FIELD(CBTXTELE, LENGTH, CbTxTeleRecord, length);
SAME_FIELD(CBTXTELE, LINE, CbTxTeleRecord, line);
SAME_FIELD(CBTXTELE, ONCHANGE, CbTxTeleRecord, onChange);
SAME_FIELD(CBTXTELE, ERROR, CbTxTeleRecord, error);

SAME_SIZE(CBSTATE, CbStateRecord);
// Handles stay in the record between calls, so both sides must reserve the same room for them.
SAME_FIELD(CBSTATE, OWNSTATEHANDLE, CbStateRecord, ownStateHandle);
SAME_FIELD(CBSTATE, STATUSHANDLE, CbStateRecord, statusHandle);
SAME_FIELD(CBSTATE, LINE, CbStateRecord, line);
SAME_FIELD(CBSTATE, NMTSTATE, CbStateRecord, nmtState);
SAME_FIELD(CBSTATE, RXOVERRUN, CbStateRecord, rxOverrun);
SAME_FIELD(CBSTATE, OVERRUN, CbStateRecord, overrun);
SAME_FIELD(CBSTATE, BUSOFF, CbStateRecord, busOff);
SAME_FIELD(CBSTATE, ERRWARNING, CbStateRecord, errWarning);
SAME_FIELD(CBSTATE, ERRCLEARED, CbStateRecord, errCleared);
SAME_FIELD(CBSTATE, TXOVERRUN, CbStateRecord, txOverrun);

SAME_SIZE(CBErrProtEventInfo, CbErrProtEventInfoRecord);
SAME_FIELD(CBErrProtEventInfo, EVENT, CbErrProtEventInfoRecord, event);
SAME_FIELD(CBErrProtEventInfo, LINE, CbErrProtEventInfoRecord, line);
// NODEID and NODE are different numbers, such as id 5 for node 4, and a swap would not change the
// size.
SAME_FIELD(CBErrProtEventInfo, NODEID, CbErrProtEventInfoRecord, nodeId);
SAME_FIELD(CBErrProtEventInfo, NODE, CbErrProtEventInfoRecord, node);
SAME_FIELD(CBErrProtEventInfo, NMTSTATE, CbErrProtEventInfoRecord, nmtState);
SAME_FIELD(CBErrProtEventInfo, INFO1, CbErrProtEventInfoRecord, info1);
SAME_FIELD(CBErrProtEventInfo, INFO2, CbErrProtEventInfoRecord, info2);

} // namespace
