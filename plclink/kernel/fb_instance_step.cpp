/*
 * Advances one instance by a scheduled step: requests set by FbInstanceCommand become status bits,
 * a changed state is reported, and the cycle callback runs if the instance is running, not halted,
 * and either not paused or single-stepped. The work is split into two critical sections around the
 * callback, and two local flags carry the decisions of the first into the second.
 */
#include "plclink/kernel/fb_critical.h"
#include "plclink/kernel/fb_instance.h"
#include "plclink/kernel/fb_message.h"
#include "plclink/kernel/fb_system.h"

namespace {

// Back to configured, not running: what a stop leaves behind.
void Stop(FbInstance *in) {
  in->request &= ~(kFbRequestStop | kFbRequestPause | kFbRequestSingleStep);
  in->state = 0;
  in->reportedState = kFbNoReportedState;
  in->status &= ~(kFbStatusRunning | kFbStatusPaused);
}

} // namespace

bool FbInstanceStateReport(FbSystem *system, FbInstance *in) {
  if (in->state == in->reportedState) {
    return false;
  }
  // kFbStateFilters stands for no match; the monitor is then sent that value, and the state counts
  // as an error.
  int match = kFbStateFilters;
  for (int i = 0; i < kFbStateFilters; ++i) {
    const std::uint32_t filter = in->stateFilter[i];
    const std::uint16_t compared =
        (filter & kFbFilterCompareReported) ? in->reportedState : in->state;
    if ((filter & kFbFilterUsed) && (filter >> 16) == compared) {
      match = i;
      break;
    }
  }
  FbInstance *monitor = nullptr;
  if (FbInstanceFind(kFbMonitorInstanceType, nullptr, nullptr, &monitor) == kFbDone) {
    FbMessageSend(monitor, system->stateReportCode, in->state, in->reportedState,
                  static_cast<std::uint32_t>(match), in->instanceType);
  }
  return match == kFbStateFilters || !(in->stateFilter[match] & kFbFilterNoError);
}

// The request word is shared with FbInstanceCommand on other threads, so
// every change to it happens inside the critical section; only the cycle
// callback runs outside.
void FbInstanceStep(FbSystem *system, FbBlockCycle cycle, FbInstance *in) {
  bool runningStep = false;
  bool callCycle = false;
  {
    FbCriticalScope critical;
    if ((in->status & kFbStatusAttention) && (in->request & kFbRequestAcknowledge)) {
      in->status &= ~kFbStatusAttention;
      in->request &= ~kFbRequestAcknowledge;
    }
    if (!(in->status & kFbStatusConfigured)) {
      return;
    }
    if (in->status & kFbStatusRunning) {
      if (in->request & kFbRequestPause) {
        in->status |= kFbStatusPaused;
      } else {
        in->status &= ~kFbStatusPaused;
        // A single-step request left from an earlier pause would otherwise let one cycle through
        // at the next pause.
        in->request &= ~kFbRequestSingleStep;
      }
      if (in->request & kFbRequestHalt) {
        in->status |= kFbStatusHalted;
      }
      if (in->status & kFbStatusHalted) {
        // Withdrawing the halt request ends the halt in this step, but the cycle resumes in the
        // next one at the earliest.
        if (!(in->request & kFbRequestHalt)) {
          in->status &= ~kFbStatusHalted;
        }
        if (in->request & kFbRequestStop) {
          in->request &= ~kFbRequestHalt;
          in->status &= ~kFbStatusHalted;
          Stop(in);
        }
      } else {
        runningStep = true;
        // An error state only raises the request here: the cycle may still run in this step, and
        // the halt takes effect in the next.
        if (FbInstanceStateReport(system, in)) {
          in->request |= kFbRequestHalt;
        }
        if (!(in->status & kFbStatusPaused)) {
          callCycle = true;
        } else if (in->request & kFbRequestSingleStep) {
          in->request &= ~kFbRequestSingleStep;
          callCycle = true;
        }
      }
    }
    if (callCycle) {
      in->status |= kFbStatusInCycle;
    }
  }
  if (callCycle) {
    cycle(system, in);
  }
  FbCriticalScope critical;
  if (callCycle) {
    in->status &= ~kFbStatusInCycle;
    if ((in->request & kFbRequestMeasure) && in->cycleTime > in->longestCycleTime) {
      in->longestCycleTime = in->cycleTime;
    }
  }
  if (runningStep) {
    // A stop takes effect after the cycle has returned, even if it was requested meanwhile.
    if (in->request & kFbRequestStop) {
      Stop(in);
    }
  }
  // Start is handled last, so the first cycle runs in the next step at the earliest.
  if (in->request & kFbRequestStart) {
    in->status |= kFbStatusRunning;
    in->request &= ~kFbRequestStart;
  }
}
