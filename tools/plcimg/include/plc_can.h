/* The CANopen library for PLC programs written in C: its 29 entries
   (functions, function blocks and the blocks' initialisers), bound by name
   when the program is downloaded, and the blocks' instance records.

   - LINE is a line number (taken & 3); NODE is the node handle CBDEVINS
     returned (1..128), 0 meaning all nodes where an entry allows it.
   - A BOOL (uint8_t) result is 1 when the master took the command.
   - A function block takes the address of its instance record; call its
     initialiser once before the first use (it returns the flag byte).
   - CBSDOSTA and CBGETPAR give 99 when the link to the master cannot be
     opened; CBSDOSTA's states are CB_SDO_*.

   The records are packed and laid out byte for byte as the panel's library
   reads them; the asserts below hold the offsets, and a test of the panel
   compares them with the library's own. */
#ifndef PLC_CAN_H
#define PLC_CAN_H

#include "plc.h"

#ifdef __cplusplus
#define PLC_CAN_ASSERT static_assert
#else
#define PLC_CAN_ASSERT _Static_assert
#endif

#define CB_NO_LINK 99u

enum {
  CB_SDO_READING = 1,
  CB_SDO_WRITING = 2,
  CB_SDO_DONE = 3,
  CB_SDO_FAILED = 4,
};

/* CBUSSYNC commands. */
enum { CB_SYNC_OFF = 1, CB_SYNC_ON = 2, CB_SYNC_ONCE = 3, CB_SYNC_RESEND = 4 };

/* SDO results after a failure, beside the devices' abort codes. */
#define CB_SDO_TIMEOUT 0xFFFEu
#define CB_SDO_BUSY 0xFFFFu

#pragma pack(push, 1)
struct CBTXPDO {
  uint8_t DATA[8]; /* byte 0 first on the bus */
  uint16_t LINE, NODE, PDONR;
  uint8_t ONCHANGE; /* send only when DATA changed */
  uint8_t ERROR;    /* out: not sent */
};

struct CBTXPDOL {
  uint32_t DATA1, DATA2; /* each most significant byte first on the bus */
  uint16_t LINE, NODE, PDONR;
  uint8_t ONCHANGE, ERROR;
};

struct CBRXPDO {
  uint16_t LINE, NODE, PDONR;
  uint8_t DATA[8]; /* out: the last PDO received, byte 0 as received first */
  uint8_t ERROR;
};

struct CBRXPDOL {
  uint16_t LINE, NODE, PDONR;
  uint32_t DATA1, DATA2; /* out: received bytes 0-3 and 4-7, little-endian */
  uint8_t ERROR;
};

struct CBTXTELE {
  uint8_t LASTDATA[8]; /* the block's own */
  uint32_t DATA1, DATA2;
  uint16_t IDENT;  /* 11-bit identifier */
  uint16_t LENGTH; /* bits 0-3 data length, bit 4 remote request */
  uint16_t LINE;
  uint8_t ONCHANGE, ERROR;
};

struct CBSTATE {
  uint16_t OWNSTATEHANDLE[4], STATUSHANDLE[4]; /* the block's own */
  uint16_t LINE;
  uint16_t NMTSTATE; /* out: the line's own node */
  uint8_t RXOVERRUN, OVERRUN, BUSOFF, ERRWARNING, ERRCLEARED, TXOVERRUN;
};

struct CBErrProtEventInfo {
  uint16_t EVENT; /* 0 boot-up, 1 state changed, 4 supervision time-out, 5 recovered, ... */
  uint16_t LINE, NODEID, NODE, NMTSTATE;
  uint32_t INFO1, INFO2;
};
#pragma pack(pop)

PLC_CAN_ASSERT(offsetof(struct CBTXPDO, LINE) == 8 && offsetof(struct CBTXPDO, PDONR) == 12 &&
                   offsetof(struct CBTXPDO, ERROR) == 15 && sizeof(struct CBTXPDO) == 16,
               "CBTXPDO");
PLC_CAN_ASSERT(offsetof(struct CBTXPDOL, DATA2) == 4 && offsetof(struct CBTXPDOL, LINE) == 8 &&
                   offsetof(struct CBTXPDOL, ERROR) == 15 && sizeof(struct CBTXPDOL) == 16,
               "CBTXPDOL");
PLC_CAN_ASSERT(offsetof(struct CBRXPDO, DATA) == 6 && offsetof(struct CBRXPDO, ERROR) == 14 &&
                   sizeof(struct CBRXPDO) == 15,
               "CBRXPDO");
PLC_CAN_ASSERT(offsetof(struct CBRXPDOL, DATA1) == 6 && offsetof(struct CBRXPDOL, DATA2) == 10 &&
                   offsetof(struct CBRXPDOL, ERROR) == 14 && sizeof(struct CBRXPDOL) == 15,
               "CBRXPDOL");
PLC_CAN_ASSERT(offsetof(struct CBTXTELE, DATA1) == 8 && offsetof(struct CBTXTELE, IDENT) == 16 &&
                   offsetof(struct CBTXTELE, LENGTH) == 18 &&
                   offsetof(struct CBTXTELE, LINE) == 20 &&
                   offsetof(struct CBTXTELE, ERROR) == 23 && sizeof(struct CBTXTELE) == 24,
               "CBTXTELE");
PLC_CAN_ASSERT(offsetof(struct CBSTATE, STATUSHANDLE) == 8 &&
                   offsetof(struct CBSTATE, LINE) == 16 &&
                   offsetof(struct CBSTATE, NMTSTATE) == 18 &&
                   offsetof(struct CBSTATE, RXOVERRUN) == 20 &&
                   offsetof(struct CBSTATE, BUSOFF) == 22 &&
                   offsetof(struct CBSTATE, TXOVERRUN) == 25 && sizeof(struct CBSTATE) == 26,
               "CBSTATE");
PLC_CAN_ASSERT(offsetof(struct CBErrProtEventInfo, NODEID) == 4 &&
                   offsetof(struct CBErrProtEventInfo, NMTSTATE) == 8 &&
                   offsetof(struct CBErrProtEventInfo, INFO1) == 10 &&
                   offsetof(struct CBErrProtEventInfo, INFO2) == 14 &&
                   sizeof(struct CBErrProtEventInfo) == 18,
               "CBErrProtEventInfo");

/* Functions. */
PLC_IMPORT(uint8_t, CBHWDEF,
           (uint16_t LINE, uint16_t KIND, uint8_t IRQ, uint8_t VECTOR, uint32_t ADDRESS));
PLC_IMPORT(uint8_t, CBUSINST, (uint16_t LINE, uint16_t BAUD, uint16_t PERIOD));
PLC_IMPORT(uint8_t, CBUSRUN, (uint16_t LINE));
PLC_IMPORT(uint8_t, CBUSUNI, (uint16_t LINE));
PLC_IMPORT(uint8_t, CBUSCMD, (uint16_t LINE, uint16_t NODE, uint16_t CMD));
PLC_IMPORT(uint8_t, CBUSSYNC, (uint16_t LINE, uint16_t CMD));
PLC_IMPORT(uint16_t, CBDEVINS, (uint16_t LINE, uint16_t KIND, uint8_t NODEID, uint16_t SDOTIMEOUT));
PLC_IMPORT(uint8_t, CBDEVUNI, (uint16_t LINE, uint16_t NODE));
PLC_IMPORT(uint8_t, CBIDTDEF, (uint16_t LINE, uint16_t NODE, uint16_t POSITION, uint16_t IDENT));
PLC_IMPORT(uint8_t, CBSRDPAR, (uint16_t LINE, uint16_t NODE, uint16_t INDEX, uint8_t SUBINDEX));
PLC_IMPORT(uint8_t, CBSWRPAR,
           (uint16_t LINE, uint16_t NODE, uint16_t INDEX, uint8_t SUBINDEX, uint32_t VALUE,
            uint16_t SIZE));
PLC_IMPORT(uint16_t, CBSDOSTA, (uint16_t LINE, uint16_t NODE));
PLC_IMPORT(uint32_t, CBGETPAR, (uint16_t LINE, uint16_t NODE));
PLC_IMPORT(uint8_t, CBCLRSDO, (uint16_t LINE, uint16_t NODE));
PLC_IMPORT(uint8_t, CBErrProtInit,
           (uint16_t LINE, uint16_t NODE, uint16_t GUARDING, uint32_t GUARDTIME,
            uint16_t LIFEFACTOR));

/* Function blocks and their initialisers. */
PLC_IMPORT(void, CBTXPDO, (struct CBTXPDO *));
PLC_IMPORT(uint8_t, CBTXPDOinit, (struct CBTXPDO *, uint8_t));
PLC_IMPORT(void, CBTXPDOL, (struct CBTXPDOL *));
PLC_IMPORT(uint8_t, CBTXPDOLinit, (struct CBTXPDOL *, uint8_t));
PLC_IMPORT(void, CBRXPDO, (struct CBRXPDO *));
PLC_IMPORT(uint8_t, CBRXPDOinit, (struct CBRXPDO *, uint8_t));
PLC_IMPORT(void, CBRXPDOL, (struct CBRXPDOL *));
PLC_IMPORT(uint8_t, CBRXPDOLinit, (struct CBRXPDOL *, uint8_t));
PLC_IMPORT(void, CBTXTELE, (struct CBTXTELE *));
PLC_IMPORT(uint8_t, CBTXTELEinit, (struct CBTXTELE *, uint8_t));
PLC_IMPORT(void, CBSTATE, (struct CBSTATE *));
PLC_IMPORT(uint8_t, CBSTATEinit, (struct CBSTATE *, uint8_t));
PLC_IMPORT(void, CBErrProtEventInfo, (struct CBErrProtEventInfo *));
PLC_IMPORT(uint8_t, CBErrProtEventInfoinit, (struct CBErrProtEventInfo *, uint8_t));

#endif
