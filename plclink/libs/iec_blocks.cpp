/*
 * Runs counters, edge detectors, bistables, a semaphore, timers and a clock over records the
 * caller owns: a call reads the inputs, updates the outputs and leaves in the record what the next
 * call needs. Nothing is kept here between calls, so edges and times are noticed only when a block
 * is called. The matching init function has to run before the first call, because the blocks trust
 * the stored fields.
 */
#include "plclink/libs/iec_blocks.h"

#include <cstring>

#include "plclink/kernel/plc_services.h"

namespace {

constexpr std::int16_t kCountMax = 32766; // where the up counters stop

bool IsSet(PlcBool field) {
  return field != 0;
}

// ET = now - START, modulo 2^32 (so across the wrap of GetTime); whether
// it reached PT.
template <class Timer> bool Elapse(Timer *fb, std::uint32_t now) {
  // With start 0xFFFFFFF0 and now 0x10 the unsigned difference is 0x20, that is 32 ms.
  fb->et = now - fb->start;
  return fb->et >= fb->pt;
}

// Inputs are zeroed too, so values written to the record before the init call are lost.
template <class Record> std::uint8_t Clear(Record *fb, std::uint8_t flag) {
  std::memset(fb, 0, sizeof *fb);
  return flag;
}

} // namespace

// RESET outranks counting, yet M is still updated, so a CU held TRUE through a reset is not
// counted afterwards.
extern "C" void CTU(iec::CtuRecord *fb) {
  const bool cu = IsSet(fb->cu);
  if (IsSet(fb->reset)) {
    fb->cv = 0;
  } else if (cu && !IsSet(fb->m) && fb->cv < kCountMax) {
    fb->cv = static_cast<std::int16_t>(fb->cv + 1);
  }
  fb->q = ToPlcBool(fb->cv >= fb->pv);
  fb->m = ToPlcBool(cu);
}

extern "C" std::uint8_t CTUinit(iec::CtuRecord *fb, std::uint8_t flag) {
  return Clear(fb, flag);
}

// After init CV is 0 and Q turns TRUE on the first call unless LOAD brings in a positive PV.
extern "C" void CTD(iec::CtdRecord *fb) {
  const bool cd = IsSet(fb->cd);
  if (IsSet(fb->load)) {
    fb->cv = fb->pv;
  } else if (cd && !IsSet(fb->m) && fb->cv > 0) {
    fb->cv = static_cast<std::int16_t>(fb->cv - 1);
  }
  fb->q = ToPlcBool(fb->cv <= 0);
  fb->m = ToPlcBool(cd);
}

extern "C" std::uint8_t CTDinit(iec::CtdRecord *fb, std::uint8_t flag) {
  return Clear(fb, flag);
}

// RESET outranks LOAD, and both outrank counting. Two edges in one call count up, then down: 5
// returns to 5, but 32766 ends at 32765 because the up step is blocked.
extern "C" void CTUD(iec::CtudRecord *fb) {
  const bool cu = IsSet(fb->cu);
  const bool cd = IsSet(fb->cd);
  if (IsSet(fb->reset)) {
    fb->cv = 0;
  } else if (IsSet(fb->load)) {
    fb->cv = fb->pv;
  } else {
    if (cu && !IsSet(fb->mu) && fb->cv < kCountMax)
      fb->cv = static_cast<std::int16_t>(fb->cv + 1);
    if (cd && !IsSet(fb->md) && fb->cv > 0)
      fb->cv = static_cast<std::int16_t>(fb->cv - 1);
  }
  fb->qu = ToPlcBool(fb->cv >= fb->pv);
  fb->qd = ToPlcBool(fb->cv <= 0);
  fb->mu = ToPlcBool(cu);
  fb->md = ToPlcBool(cd);
}

extern "C" std::uint8_t CTUDinit(iec::CtudRecord *fb, std::uint8_t flag) {
  return Clear(fb, flag);
}

// Q lasts one call per edge; after init, a CLK already TRUE counts as an edge.
extern "C" void R_TRIG(iec::TrigRecord *fb) {
  const bool clk = IsSet(fb->clk);
  fb->q = ToPlcBool(clk && !IsSet(fb->m));
  fb->m = ToPlcBool(clk);
}

extern "C" std::uint8_t R_TRIGinit(iec::TrigRecord *fb, std::uint8_t flag) {
  return Clear(fb, flag);
}

extern "C" void F_TRIG(iec::TrigRecord *fb) {
  const bool clk = IsSet(fb->clk);
  fb->q = ToPlcBool(!clk && !IsSet(fb->m));
  fb->m = ToPlcBool(!clk);
}

extern "C" std::uint8_t F_TRIGinit(iec::TrigRecord *fb, std::uint8_t flag) {
  Clear(fb, flag);
  // Has to follow Clear, which would wipe both fields.
  fb->clk = PlcTrue;
  fb->m = PlcTrue;
  return flag;
}

// Q1 is both output and stored state.
extern "C" void RS(iec::BistableRecord *fb) {
  fb->q1 = ToPlcBool(!IsSet(fb->reset) && (IsSet(fb->set) || IsSet(fb->q1)));
}

extern "C" std::uint8_t RSinit(iec::BistableRecord *fb, std::uint8_t flag) {
  return Clear(fb, flag);
}

extern "C" void SR(iec::BistableRecord *fb) {
  fb->q1 = ToPlcBool(IsSet(fb->set) || (!IsSet(fb->reset) && IsSet(fb->q1)));
}

extern "C" std::uint8_t SRinit(iec::BistableRecord *fb, std::uint8_t flag) {
  return Clear(fb, flag);
}

extern "C" void SEMA(iec::SemaRecord *fb) {
  // BUSY shows X as it was before this call, so a first claim gets FALSE and a repeated one TRUE.
  fb->busy = ToPlcBool(IsSet(fb->x));
  if (IsSet(fb->claim)) {
    fb->x = PlcTrue;
  } else if (IsSet(fb->release)) {
    fb->busy = PlcFalse;
    fb->x = PlcFalse;
  }
}

extern "C" std::uint8_t SEMAinit(iec::SemaRecord *fb, std::uint8_t flag) {
  return Clear(fb, flag);
}

extern "C" void TON(iec::TimerRecord *fb) {
  const std::uint32_t now = GetTime();
  const bool in = IsSet(fb->in);
  // The edge call only notes the start; Q can rise on the next call at the earliest, even with PT
  // 0.
  if (in && !IsSet(fb->m)) {
    fb->start = now;
  } else if (!in) {
    fb->q = PlcFalse;
    fb->et = 0;
  } else if (!IsSet(fb->q) && Elapse(fb, now)) {
    fb->q = PlcTrue;
    // Cuts the overshoot: with PT 1000 and a call after 1010 ms, ET reads 1000.
    fb->et = fb->pt;
  }
  fb->m = ToPlcBool(in);
}

extern "C" std::uint8_t TONinit(iec::TimerRecord *fb, std::uint8_t flag) {
  return Clear(fb, flag);
}

extern "C" void TOF(iec::TimerRecord *fb) {
  const std::uint32_t now = GetTime();
  const bool in = IsSet(fb->in);
  // Q stays TRUE from the falling edge until PT has passed; IN returning earlier resets ET.
  if (!in && IsSet(fb->m)) {
    fb->start = now;
  } else if (!in) {
    if (IsSet(fb->q) && Elapse(fb, now)) {
      fb->q = PlcFalse;
      fb->et = fb->pt;
    }
  } else {
    fb->q = PlcTrue;
    fb->et = 0;
  }
  fb->m = ToPlcBool(in);
}

extern "C" std::uint8_t TOFinit(iec::TimerRecord *fb, std::uint8_t flag) {
  return Clear(fb, flag);
}

// No edge memory: after a pulse that ended with IN held, ET stays at PT until
// IN goes FALSE, and only then can IN start the next pulse.
extern "C" void TP(iec::TpRecord *fb) {
  const std::uint32_t now = GetTime();
  const bool in = IsSet(fb->in);
  // A running pulse ignores IN until PT has passed.
  if (IsSet(fb->q)) {
    if (Elapse(fb, now)) {
      fb->q = PlcFalse;
      fb->et = in ? fb->pt : 0;
    }
  } else if (!in) {
    fb->et = 0;
  } else if (fb->et == 0) {
    fb->start = now;
    fb->q = PlcTrue;
  }
}

extern "C" std::uint8_t TPinit(iec::TpRecord *fb, std::uint8_t flag) {
  return Clear(fb, flag);
}

extern "C" void RTC(iec::RtcRecord *fb) {
  const std::uint32_t seconds = GetTime() / 1000;
  const bool en = IsSet(fb->en);
  if (!en) {
    fb->q = PlcFalse;
    fb->cdt = 0;
  } else if (!IsSet(fb->m)) {
    fb->q = PlcTrue;
    // May wrap, and the later subtraction undoes it: PDT 1000 at second 50 gives CDT 1010 at
    // second 60.
    fb->offset = seconds - fb->pdt;
    fb->cdt = fb->pdt;
  } else {
    fb->cdt = seconds - fb->offset;
  }
  fb->m = ToPlcBool(en);
}

extern "C" std::uint8_t RTCinit(iec::RtcRecord *fb, std::uint8_t flag) {
  Clear(fb, flag);
  fb->pdt = GetTime() / 1000;
  return flag;
}
