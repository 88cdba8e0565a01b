#pragma once
// The CANopen library: the entries PLC programs import to drive the CANopen
// master through the CANopen client. Each entry opens the client's link
// when needed, posts one command to the master or reads CanNodeTable, and
// returns at once; only CBDEVINS waits (at most 40 ms) for its answer.
//
// LINE is taken & 3. NODE is a node handle 1..128 (the master's record + 1);
// an entry given any other NODE (or 0 where 0 does not mean all nodes)
// returns its failure value, posts nothing and touches no record.
//
// A function block's record must lie in PLC memory (plc_ranges.h): a block
// handed one outside returns at once, and its initialiser returns the flag
// byte; neither posts or touches anything.

#include <cstddef>
#include <cstdint>

#include "plclink/libs/plc_types.h"

// The failure value of CBSDOSTA and CBGETPAR.
constexpr std::uint32_t kCanNoLink = 99;

#pragma pack(push, 1)
struct CbTxPdoRecord {
  std::uint8_t data[8];
  std::uint16_t line;
  std::uint16_t node;
  std::uint16_t pdoNumber;
  PlcBool onChange;
  PlcBool error;
};
static_assert(offsetof(CbTxPdoRecord, line) == 8 && offsetof(CbTxPdoRecord, node) == 10);
static_assert(offsetof(CbTxPdoRecord, pdoNumber) == 12 && offsetof(CbTxPdoRecord, onChange) == 14);
static_assert(offsetof(CbTxPdoRecord, error) == 15 && sizeof(CbTxPdoRecord) == 16);

struct CbTxPdoLRecord {
  std::uint32_t data1; // most significant byte first on the bus
  std::uint32_t data2;
  std::uint16_t line;
  std::uint16_t node;
  std::uint16_t pdoNumber;
  PlcBool onChange;
  PlcBool error;
};
static_assert(offsetof(CbTxPdoLRecord, data2) == 4 && offsetof(CbTxPdoLRecord, line) == 8);
static_assert(offsetof(CbTxPdoLRecord, pdoNumber) == 12 && offsetof(CbTxPdoLRecord, error) == 15);
static_assert(sizeof(CbTxPdoLRecord) == 16);

struct CbRxPdoRecord {
  std::uint16_t line;
  std::uint16_t node;
  std::uint16_t pdoNumber;
  std::uint8_t data[8];
  PlcBool error;
};
static_assert(offsetof(CbRxPdoRecord, pdoNumber) == 4 && offsetof(CbRxPdoRecord, data) == 6);
static_assert(offsetof(CbRxPdoRecord, error) == 14 && sizeof(CbRxPdoRecord) == 15);

struct CbRxPdoLRecord {
  std::uint16_t line;
  std::uint16_t node;
  std::uint16_t pdoNumber;
  std::uint32_t data1; // received bytes 0-3, little-endian
  std::uint32_t data2;
  PlcBool error;
};
static_assert(offsetof(CbRxPdoLRecord, data1) == 6 && offsetof(CbRxPdoLRecord, data2) == 10);
static_assert(offsetof(CbRxPdoLRecord, error) == 14 && sizeof(CbRxPdoLRecord) == 15);

struct CbTxTeleRecord {
  std::uint8_t lastData[8];
  std::uint32_t data1;
  std::uint32_t data2;
  std::uint16_t ident;  // 11-bit identifier
  std::uint16_t length; // bits 0-3 data length, bit 4 remote request
  std::uint16_t line;
  PlcBool onChange;
  PlcBool error;
};
static_assert(offsetof(CbTxTeleRecord, data1) == 8 && offsetof(CbTxTeleRecord, data2) == 12);
static_assert(offsetof(CbTxTeleRecord, ident) == 16 && offsetof(CbTxTeleRecord, length) == 18);
static_assert(offsetof(CbTxTeleRecord, line) == 20 && offsetof(CbTxTeleRecord, onChange) == 22);
static_assert(offsetof(CbTxTeleRecord, error) == 23 && sizeof(CbTxTeleRecord) == 24);

struct CbStateRecord {
  std::uint16_t ownStateHandle[4]; // object 24110 + line
  std::uint16_t statusHandle[4];   // object 24100 + line
  std::uint16_t line;
  std::uint16_t nmtState;
  PlcBool rxOverrun;
  PlcBool overrun;
  PlcBool busOff;
  PlcBool errWarning;
  PlcBool errCleared;
  PlcBool txOverrun;
};
static_assert(offsetof(CbStateRecord, statusHandle) == 8 && offsetof(CbStateRecord, line) == 16);
static_assert(offsetof(CbStateRecord, nmtState) == 18 && offsetof(CbStateRecord, rxOverrun) == 20);
static_assert(offsetof(CbStateRecord, busOff) == 22 && offsetof(CbStateRecord, txOverrun) == 25);
static_assert(sizeof(CbStateRecord) == 26);

struct CbErrProtEventInfoRecord {
  std::uint16_t event;
  std::uint16_t line;
  std::uint16_t nodeId;
  std::uint16_t node;
  std::uint16_t nmtState;
  std::uint32_t info1;
  std::uint32_t info2;
};
static_assert(offsetof(CbErrProtEventInfoRecord, nodeId) == 4);
static_assert(offsetof(CbErrProtEventInfoRecord, nmtState) == 8);
static_assert(offsetof(CbErrProtEventInfoRecord, info1) == 10);
static_assert(offsetof(CbErrProtEventInfoRecord, info2) == 14);
static_assert(sizeof(CbErrProtEventInfoRecord) == 18);
#pragma pack(pop)

extern "C" {
PLC_ENTRY PlcBool CBHWDEF(std::uint16_t line, std::uint16_t kind, std::uint8_t irq,
                          std::uint8_t vector, std::uint32_t address);
PLC_ENTRY PlcBool CBUSINST(std::uint16_t line, std::uint16_t baud, std::uint16_t period);
PLC_ENTRY PlcBool CBUSRUN(std::uint16_t line);
PLC_ENTRY PlcBool CBUSUNI(std::uint16_t line);
PLC_ENTRY PlcBool CBUSCMD(std::uint16_t line, std::uint16_t node, std::uint16_t command);
PLC_ENTRY PlcBool CBUSSYNC(std::uint16_t line, std::uint16_t command);
PLC_ENTRY std::uint16_t CBDEVINS(std::uint16_t line, std::uint16_t kind, std::uint8_t nodeId,
                                 std::uint16_t sdoTimeout);
PLC_ENTRY PlcBool CBDEVUNI(std::uint16_t line, std::uint16_t node);
PLC_ENTRY PlcBool CBIDTDEF(std::uint16_t line, std::uint16_t node, std::uint16_t position,
                           std::uint16_t ident);
PLC_ENTRY PlcBool CBSRDPAR(std::uint16_t line, std::uint16_t node, std::uint16_t index,
                           std::uint8_t subIndex);
PLC_ENTRY PlcBool CBSWRPAR(std::uint16_t line, std::uint16_t node, std::uint16_t index,
                           std::uint8_t subIndex, std::uint32_t value, std::uint16_t size);
PLC_ENTRY std::uint16_t CBSDOSTA(std::uint16_t line, std::uint16_t node);
PLC_ENTRY std::uint32_t CBGETPAR(std::uint16_t line, std::uint16_t node);
PLC_ENTRY PlcBool CBCLRSDO(std::uint16_t line, std::uint16_t node);
PLC_ENTRY PlcBool CBErrProtInit(std::uint16_t line, std::uint16_t node, std::uint16_t guarding,
                                std::uint32_t guardTime, std::uint16_t lifeFactor);

PLC_ENTRY void CBTXPDO(CbTxPdoRecord *record);
PLC_ENTRY std::uint8_t CBTXPDOinit(CbTxPdoRecord *record, std::uint8_t flag);
PLC_ENTRY void CBTXPDOL(CbTxPdoLRecord *record);
PLC_ENTRY std::uint8_t CBTXPDOLinit(CbTxPdoLRecord *record, std::uint8_t flag);
PLC_ENTRY void CBRXPDO(CbRxPdoRecord *record);
PLC_ENTRY std::uint8_t CBRXPDOinit(CbRxPdoRecord *record, std::uint8_t flag);
PLC_ENTRY void CBRXPDOL(CbRxPdoLRecord *record);
PLC_ENTRY std::uint8_t CBRXPDOLinit(CbRxPdoLRecord *record, std::uint8_t flag);
PLC_ENTRY void CBTXTELE(CbTxTeleRecord *record);
PLC_ENTRY std::uint8_t CBTXTELEinit(CbTxTeleRecord *record, std::uint8_t flag);
PLC_ENTRY void CBSTATE(CbStateRecord *record);
PLC_ENTRY std::uint8_t CBSTATEinit(CbStateRecord *record, std::uint8_t flag);
PLC_ENTRY void CBErrProtEventInfo(CbErrProtEventInfoRecord *record);
PLC_ENTRY std::uint8_t CBErrProtEventInfoinit(CbErrProtEventInfoRecord *record, std::uint8_t flag);
}
