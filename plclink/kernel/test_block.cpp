/*
 * Implements a block instance from creation to removal. Creation allocates a record and a separate
 * state, links them through userWord and registers one field of each as an object. Starting clears
 * both values and arms a fresh timer. Each cycle empties the message queue, takes a tick sample
 * and, when the timer has wrapped, sets it again and sends a report to the monitor.
 */
#include "plclink/kernel/test_block.h"

#include <new>

#include "plclink/kernel/fb_instance.h"
#include "plclink/kernel/fb_internal.h"
#include "plclink/kernel/fb_message.h"
#include "plclink/kernel/fb_object.h"
#include "plclink/kernel/fb_system.h"
#include "plclink/kernel/fb_timer.h"

namespace {

struct TestFbState {
  std::uint32_t tickSample;
  std::uint16_t timer;
};

struct TestFbRecord {
  FbInstance base;
  std::uint32_t sum;
};

constexpr std::uint16_t kTickObject = 7;

// The cast relies on base being the first member of TestFbRecord.
TestFbRecord *Record(FbInstance *instance) {
  return reinterpret_cast<TestFbRecord *>(instance);
}

TestFbState *State(FbInstance *instance) {
  return static_cast<TestFbState *>(FbPointerAt(instance->userWord));
}

} // namespace

FbInstance *TestFbCreate(FbSystem *, const char *, std::uint16_t) {
  TestFbRecord *record = new (std::nothrow) TestFbRecord{};
  TestFbState *state = new (std::nothrow) TestFbState{};
  // Either allocation can fail alone; deleting the null one does nothing.
  if (record == nullptr || state == nullptr) {
    delete record;
    delete state;
    return nullptr;
  }
  record->base.userWord = FbAddressOf(state);
  FbObjectAdd(kTestBlockSumObject, 4, FbAddressOf(&record->sum), nullptr);
  FbObjectAdd(kTestBlockSampleObject, 4, FbAddressOf(&state->tickSample), nullptr);
  return &record->base;
}

std::uint16_t TestFbStart(FbSystem *, FbInstance *instance) {
  TestFbState *state = State(instance);
  Record(instance)->sum = 0;
  state->tickSample = 0;
  // A second start keeps one timer.
  if (state->timer != 0) {
    FbTimerDelete(state->timer);
    state->timer = 0;
  }
  // A timer that cannot be created does not fail the start, which returns 1 either way.
  if (FbTimerCreate(1, &state->timer) == kFbDone) {
    FbTimerSet(state->timer, kTestBlockTimerPeriod);
    FbTimerControl(state->timer, kFbTimerStart);
  }
  return 1;
}

void TestFbCycle(FbSystem *, FbInstance *instance) {
  TestFbState *state = State(instance);
  FbMessage message;
  // Messages with other codes are taken from the queue too and have no effect.
  while (FbMessageGet(instance, &message)) {
    if (message.code == TestSum) {
      Record(instance)->sum += message.c;
    }
  }
  FbObjectReadByIndex(kTickObject, &state->tickSample);
  std::uint32_t value = 0;
  std::uint16_t wrap = 0;
  if (FbTimerGet(state->timer, &value, &wrap) != kFbDone || !wrap) {
    return;
  }
  // The timer is set one period past the value just read: 100010 gives 200013. The report below
  // still carries the value and wrap flag read before this.
  FbTimerSet(state->timer, value + kTestBlockTimerPeriod);
  FbTimerControl(state->timer, kFbTimerClearWrap);
  FbInstance *monitor = nullptr;
  if (FbInstanceFind(kFbMonitorInstanceType, nullptr, nullptr, &monitor) == kFbDone) {
    FbMessageSend(monitor, TestReport, state->timer, wrap, state->tickSample, value);
  }
}

std::uint16_t TestFbDestroy(FbSystem *, FbInstance *instance) {
  TestFbState *state = State(instance);
  // The objects were given addresses inside the record and the state, so they go before that
  // memory is freed.
  FbObjectDelete(kTestBlockSumObject);
  FbObjectDelete(kTestBlockSampleObject);
  if (state->timer != 0) {
    FbTimerDelete(state->timer);
  }
  delete state;
  delete Record(instance);
  return 1;
}
