#pragma once
// The IEC standard function blocks and their initialisers, as PLC programs
// import them by name. A block is called with the address of its instance
// record, which lies in PLC memory at any alignment; the initialiser takes the
// record and a flag byte and returns the flag. BOOL fields are read as TRUE
// when not 0 and written as 0 or 1. The timers and the clock read GetTime;
// elapsed times are taken modulo 2^32, across its wrap.

#include <cstddef>
#include <cstdint>

#include "plclink/libs/plc_types.h"

namespace iec {

// Internal fields first, then inputs, then outputs; packed, little-endian.
struct __attribute__((packed)) CtuRecord {
  PlcBool m; // CU of the previous call
  PlcBool cu;
  PlcBool reset;
  std::int16_t pv;
  PlcBool q;
  std::int16_t cv;
};
static_assert(sizeof(CtuRecord) == 8, "CTU record");
static_assert(offsetof(CtuRecord, pv) == 3 && offsetof(CtuRecord, cv) == 6, "CTU fields");

struct __attribute__((packed)) CtdRecord {
  PlcBool m; // CD of the previous call
  PlcBool cd;
  PlcBool load;
  std::int16_t pv;
  PlcBool q;
  std::int16_t cv;
};
static_assert(sizeof(CtdRecord) == 8, "CTD record");
static_assert(offsetof(CtdRecord, pv) == 3 && offsetof(CtdRecord, cv) == 6, "CTD fields");

struct __attribute__((packed)) CtudRecord {
  PlcBool mu; // CU of the previous call
  PlcBool md; // CD of the previous call
  PlcBool cu;
  PlcBool cd;
  PlcBool reset;
  PlcBool load;
  std::int16_t pv;
  PlcBool qu;
  PlcBool qd;
  std::int16_t cv;
};
static_assert(sizeof(CtudRecord) == 12, "CTUD record");
static_assert(offsetof(CtudRecord, pv) == 6 && offsetof(CtudRecord, qu) == 8 &&
                  offsetof(CtudRecord, cv) == 10,
              "CTUD fields");

// R_TRIG and F_TRIG (whose M holds the inverted previous CLK).
struct __attribute__((packed)) TrigRecord {
  PlcBool m;
  PlcBool clk;
  PlcBool q;
};
static_assert(sizeof(TrigRecord) == 3, "edge record");

// RS (SET, RESET1) and SR (SET1, RESET).
struct __attribute__((packed)) BistableRecord {
  PlcBool set;
  PlcBool reset;
  PlcBool q1;
};
static_assert(sizeof(BistableRecord) == 3, "bistable record");

struct __attribute__((packed)) SemaRecord {
  PlcBool x; // internal
  PlcBool claim;
  PlcBool release;
  PlcBool busy;
};
static_assert(sizeof(SemaRecord) == 4, "SEMA record");

// TON and TOF.
struct __attribute__((packed)) TimerRecord {
  PlcBool m;           // IN of the previous call
  std::uint32_t start; // ms of GetTime
  PlcBool in;
  std::uint32_t pt;
  PlcBool q;
  std::uint32_t et;
};
static_assert(sizeof(TimerRecord) == 15, "TON/TOF record");
static_assert(offsetof(TimerRecord, start) == 1 && offsetof(TimerRecord, in) == 5 &&
                  offsetof(TimerRecord, pt) == 6 && offsetof(TimerRecord, q) == 10 &&
                  offsetof(TimerRecord, et) == 11,
              "TON/TOF fields");

struct __attribute__((packed)) TpRecord {
  std::uint32_t start; // ms of GetTime
  PlcBool in;
  std::uint32_t pt;
  PlcBool q;
  std::uint32_t et;
};
static_assert(sizeof(TpRecord) == 14, "TP record");
static_assert(offsetof(TpRecord, in) == 4 && offsetof(TpRecord, pt) == 5 &&
                  offsetof(TpRecord, q) == 9 && offsetof(TpRecord, et) == 10,
              "TP fields");

struct __attribute__((packed)) RtcRecord {
  PlcBool m;            // EN of the previous call
  std::uint32_t offset; // seconds of GetTime at the preset, minus PDT
  PlcBool en;
  std::uint32_t pdt; // DATE_AND_TIME: seconds
  PlcBool q;
  std::uint32_t cdt;
};
static_assert(sizeof(RtcRecord) == 15, "RTC record");
static_assert(offsetof(RtcRecord, offset) == 1 && offsetof(RtcRecord, en) == 5 &&
                  offsetof(RtcRecord, pdt) == 6 && offsetof(RtcRecord, q) == 10 &&
                  offsetof(RtcRecord, cdt) == 11,
              "RTC fields");

} // namespace iec

extern "C" {
// CV counts rising edges of CU up to 32766; RESET clears it.
PLC_ENTRY void CTU(iec::CtuRecord *fb);
PLC_ENTRY std::uint8_t CTUinit(iec::CtuRecord *fb, std::uint8_t flag);
// CV counts rising edges of CD down to 0; LOAD sets it to PV.
PLC_ENTRY void CTD(iec::CtdRecord *fb);
PLC_ENTRY std::uint8_t CTDinit(iec::CtdRecord *fb, std::uint8_t flag);
PLC_ENTRY void CTUD(iec::CtudRecord *fb);
PLC_ENTRY std::uint8_t CTUDinit(iec::CtudRecord *fb, std::uint8_t flag);
PLC_ENTRY void R_TRIG(iec::TrigRecord *fb);
PLC_ENTRY std::uint8_t R_TRIGinit(iec::TrigRecord *fb, std::uint8_t flag);
PLC_ENTRY void F_TRIG(iec::TrigRecord *fb);
// Sets CLK and M, so that the first call sees no falling edge.
PLC_ENTRY std::uint8_t F_TRIGinit(iec::TrigRecord *fb, std::uint8_t flag);
PLC_ENTRY void RS(iec::BistableRecord *fb); // reset dominant
PLC_ENTRY std::uint8_t RSinit(iec::BistableRecord *fb, std::uint8_t flag);
PLC_ENTRY void SR(iec::BistableRecord *fb); // set dominant
PLC_ENTRY std::uint8_t SRinit(iec::BistableRecord *fb, std::uint8_t flag);
PLC_ENTRY void SEMA(iec::SemaRecord *fb);
PLC_ENTRY std::uint8_t SEMAinit(iec::SemaRecord *fb, std::uint8_t flag);
PLC_ENTRY void TON(iec::TimerRecord *fb);
PLC_ENTRY std::uint8_t TONinit(iec::TimerRecord *fb, std::uint8_t flag);
PLC_ENTRY void TOF(iec::TimerRecord *fb);
PLC_ENTRY std::uint8_t TOFinit(iec::TimerRecord *fb, std::uint8_t flag);
PLC_ENTRY void TP(iec::TpRecord *fb);
PLC_ENTRY std::uint8_t TPinit(iec::TpRecord *fb, std::uint8_t flag);
// Counts GetTime's seconds from the preset PDT; not the real-time clock.
PLC_ENTRY void RTC(iec::RtcRecord *fb);
// Sets PDT to GetTime's seconds.
PLC_ENTRY std::uint8_t RTCinit(iec::RtcRecord *fb, std::uint8_t flag);
}
