/*
 * Manages the instances in the type table of the current system block, from creation to
 * destruction. Creation obtains a record from the type's callback, publishes its fields as
 * dictionary objects and only then marks the slot used; configuration runs the start callback and
 * makes the start command applicable. Commands only set or clear request bits, which
 * FbInstanceStep later turns into status. Handles are table positions plus one, so 0 is never
 * valid. FbInstanceFind and FbMailboxLive take no critical section themselves.
 */
#include "plclink/kernel/fb_instance.h"

#include <cstddef>

#include "plclink/kernel/fb_critical.h"
#include "plclink/kernel/fb_internal.h"
#include "plclink/kernel/fb_object.h"
#include "plclink/kernel/fb_ring.h"

namespace {

// The published objects of an instance, at index instance type x 1000 + n.
struct InstanceObject {
  std::uint16_t number;
  std::uint16_t size;
  std::size_t offset; // in the instance, or in the type entry when ofType
  bool ofType;
};
// Row n belongs to objectHandles[slot][n], so rows and handles must keep the same order and count.
// Each size must match its field, as the dictionary is told only an index, a size and an address,
// not the field's type.
const InstanceObject kInstanceObjects[kFbInstanceObjects] = {
    {1, 32, offsetof(FbInstance, name), false},
    {2, 2, offsetof(FbInstance, instanceType), false},
    {3, 2, offsetof(FbInstance, state), false},
    {4, 2, offsetof(FbInstance, reportedState), false},
    {5, 4, offsetof(FbInstance, userWord), false},
    {6, 2, offsetof(FbInstance, request), false},
    {7, 2, offsetof(FbInstance, status), false},
    {8, 2, offsetof(FbInstance, dividerReload), false},
    {9, 2, offsetof(FbInstance, divider), false},
    {10, 2, offsetof(FbInstance, dividerCountDown), false},
    {11, 2, offsetof(FbInstance, timeBase), false},
    {12, 4, offsetof(FbInstance, cycleTime), false},
    {13, 32, offsetof(FbType, name), true},
    {14, 2, offsetof(FbType, typeNumber), true},
    {15, 4, offsetof(FbInstance, longestCycleTime), false},
};

// Checks shared by every operation on an existing instance, in their order.
FbError Lookup(std::uint16_t typeHandle, std::uint16_t instanceHandle, FbSystem **system,
               FbType **type, int *slot) {
  FbSystem *s = FbSystemCurrent();
  if (s == nullptr) {
    return kFbNoSystem;
  }
  if (typeHandle == 0 || typeHandle > kFbTypes) {
    return kFbBadTypeHandle;
  }
  if (instanceHandle == 0 || instanceHandle > kFbInstancesPerType) {
    return kFbBadInstanceHandle;
  }
  FbType &entry = s->types[typeHandle - 1];
  if (!entry.used) {
    return kFbTypeUnused;
  }
  if (!entry.instanceUsed[instanceHandle - 1]) {
    return kFbInstanceUnused;
  }
  *system = s;
  *type = &entry;
  *slot = instanceHandle - 1;
  return kFbDone;
}

// Instance type 7 publishes its state, number 3, at index 7003; with types limited to 60 the
// highest index is 60015, which still fits 16 bits.
std::uint16_t ObjectIndex(const FbInstance *instance, int n) {
  return static_cast<std::uint16_t>(instance->instanceType * 1000 + kInstanceObjects[n].number);
}

// Numbers 13 and 14 point into the type entry, so instances of one type publish the same address
// for them.
std::uint32_t ObjectAddress(const FbType &type, const FbInstance *instance, int n) {
  const InstanceObject &o = kInstanceObjects[n];
  const char *owner =
      o.ofType ? reinterpret_cast<const char *>(&type) : reinterpret_cast<const char *>(instance);
  return FbAddressOf(owner + o.offset);
}

// Deletes the objects of an instance that still point to it: a block may
// have deleted one by index and the entry been reused since.
void DeleteObjects(FbSystem *s, const FbType &type, int slot, const FbInstance *instance,
                   int count) {
  for (int n = 0; n < count; ++n) {
    const std::uint16_t handle = type.objectHandles[slot][n];
    const FbObject &o = s->objects[handle];
    if (o.used && o.address == ObjectAddress(type, instance, n)) {
      FbObjectDeleteHandle(s, handle);
    }
  }
}

// All or nothing: if the fifth object is refused, n is 4 and only rows 0 to 3 are deleted again,
// since row 4 was never added.
bool RegisterObjects(FbSystem *s, FbType &type, int slot, FbInstance *instance) {
  for (int n = 0; n < kFbInstanceObjects; ++n) {
    if (FbObjectAdd(ObjectIndex(instance, n), kInstanceObjects[n].size,
                    ObjectAddress(type, instance, n), &type.objectHandles[slot][n]) != kFbDone) {
      DeleteObjects(s, type, slot, instance, n);
      return false;
    }
  }
  return true;
}

// Whether a command may be given now, judged by the status before it.
bool Applicable(std::uint16_t command, std::uint16_t status) {
  const bool configured = status & kFbStatusConfigured;
  const bool running = status & kFbStatusRunning;
  const bool paused = status & kFbStatusPaused;
  const bool halted = status & kFbStatusHalted;
  // Pending requests are not looked at: a single step is refused until FbInstanceStep has turned
  // the pause request into the paused status.
  switch (command) {
  case kFbCommandStart:
    return configured && !running && !paused && !halted;
  case kFbCommandStop:
  case kFbCommandPause:
    return running;
  case kFbCommandHalt:
    return running && !paused && !halted;
  case kFbCommandContinue:
    return running && !paused && halted;
  case kFbCommandSingleStep:
    return paused;
  // Accepted in any status: an acknowledge, for instance, stays pending until a step finds the
  // attention bit set.
  case kFbCommandAcknowledge:
  case kFbCommandResume:
  case kFbCommandMeasureOn:
  case kFbCommandMeasureOff:
    return true;
  default:
    return false;
  }
}

void ApplyCommand(std::uint16_t command, std::uint16_t &request) {
  switch (command) {
  case kFbCommandStart:
    request |= kFbRequestStart;
    break;
  case kFbCommandStop:
    request |= kFbRequestStop;
    break;
  case kFbCommandHalt:
    request |= kFbRequestHalt;
    break;
  case kFbCommandContinue:
    // Continue and resume clear the bit that halt and pause set; the step acts on its absence.
    request &= ~kFbRequestHalt;
    break;
  case kFbCommandAcknowledge:
    request |= kFbRequestAcknowledge;
    break;
  case kFbCommandPause:
    request |= kFbRequestPause;
    break;
  case kFbCommandResume:
    request &= ~kFbRequestPause;
    break;
  case kFbCommandSingleStep:
    request |= kFbRequestSingleStep;
    break;
  case kFbCommandMeasureOn:
    request |= kFbRequestMeasure;
    break;
  case kFbCommandMeasureOff:
    request &= ~kFbRequestMeasure;
    break;
  }
}

} // namespace

FbError FbInstanceCreate(std::uint16_t typeHandle, const char *name, std::uint16_t instanceType,
                         std::uint16_t *instanceHandle) {
  FbSystem *s = FbSystemCurrent();
  if (s == nullptr) {
    return kFbNoSystem;
  }
  if (instanceType == 0 || instanceType > kFbMaxInstanceType) {
    return kFbBadInstanceType;
  }
  if (typeHandle == 0 || typeHandle > kFbTypes || !s->types[typeHandle - 1].used) {
    return kFbBadTypeHandle;
  }
  FbType &type = s->types[typeHandle - 1];
  // The lowest free slot is taken, so a handle freed by a destroy is given out again.
  int slot = 0;
  while (slot < kFbInstancesPerType && type.instanceUsed[slot]) {
    ++slot;
  }
  if (slot == kFbInstancesPerType) {
    return kFbNoInstanceSlot;
  }
  FbInstance *instance = type.create(s, name, instanceType);
  if (instance == nullptr) {
    return kFbCreateFailed;
  }
  FbCopyName(instance->name, name);
  // Must precede RegisterObjects, which computes the dictionary indexes from the instance type.
  instance->instanceType = instanceType;
  // An instance whose objects cannot all be published is not kept.
  if (!RegisterObjects(s, type, slot, instance)) {
    type.destroy(s, instance);
    return kFbDictionaryFull;
  }
  // With all filters zero no state matches, so a reported change counts as an error until the
  // block installs a filter. Filters set by the create callback are lost here; the start callback
  // is the place for them.
  for (std::uint32_t &filter : instance->stateFilter) {
    filter = 0;
  }
  instance->cycleTime = 0;
  instance->longestCycleTime = 0;
  // Without the configured bit FbInstanceStep returns before it looks at the running status or
  // calls the cycle.
  instance->status = kFbStatusInCycle;
  {
    FbCriticalScope critical;
    // The pointer is stored before the used flag, as FbInstanceFind follows the pointer of any
    // slot marked used.
    type.instances[slot] = instance;
    type.creationSerial[slot] = ++s->creationSerial;
    type.instanceUsed[slot] = 1;
    ++type.instanceCount;
    ++s->instanceCount;
  }
  if (instanceHandle != nullptr) {
    *instanceHandle = static_cast<std::uint16_t>(slot + 1);
  }
  return kFbDone;
}

FbError FbInstanceConfigure(std::uint16_t typeHandle, std::uint16_t instanceHandle,
                            std::uint16_t dividerReload, std::uint16_t divider,
                            std::uint16_t timeBase) {
  FbSystem *s = nullptr;
  FbType *type = nullptr;
  int slot = 0;
  if (FbError e = Lookup(typeHandle, instanceHandle, &s, &type, &slot)) {
    return e;
  }
  FbInstance *instance = type->instances[slot];
  // The timing fields are set before the start callback so that it can read them; if it fails they
  // keep their new values and the configured bit stays as it was.
  instance->dividerReload = dividerReload;
  instance->divider = divider;
  instance->dividerCountDown = divider;
  instance->timeBase = timeBase;
  if (type->start(s, instance) == 0) {
    return kFbStartFailed;
  }
  // These steps follow the callback, so a state it sets is overwritten and messages it posts to
  // its own mailbox are discarded. State 0 against a reported 0xFFFF counts as a change, which the
  // first running step reports.
  FbCriticalScope critical;
  instance->state = 0;
  instance->reportedState = kFbNoReportedState;
  instance->status |= kFbStatusConfigured;
  FbRingEmpty(instance->mailbox.ring, kFbMailboxCapacity);
  return kFbDone;
}

FbError FbInstanceDestroy(std::uint16_t typeHandle, std::uint16_t instanceHandle) {
  FbSystem *s = nullptr;
  FbType *type = nullptr;
  int slot = 0;
  if (FbError e = Lookup(typeHandle, instanceHandle, &s, &type, &slot)) {
    return e;
  }
  FbInstance *instance = type->instances[slot];
  // The objects go first, while the record they point to still exists.
  DeleteObjects(s, *type, slot, instance, kFbInstanceObjects);
  {
    // From here on no post reaches the record, which the callback frees.
    FbCriticalScope critical;
    type->instanceUsed[slot] = 0;
  }
  if (type->destroy(s, instance) == 0) {
    return kFbDestroyFailed;
  }
  type->instances[slot] = nullptr;
  --type->instanceCount;
  --s->instanceCount;
  return kFbDone;
}

FbError FbInstanceCommand(std::uint16_t typeHandle, std::uint16_t instanceHandle,
                          std::uint16_t command) {
  FbSystem *s = nullptr;
  FbType *type = nullptr;
  int slot = 0;
  if (FbError e = Lookup(typeHandle, instanceHandle, &s, &type, &slot)) {
    return e;
  }
  FbInstance *instance = type->instances[slot];
  // Check and change share one section, so a step cannot alter the status between them.
  FbCriticalScope critical;
  if (!Applicable(command, instance->status)) {
    return kFbCommandNotApplicable;
  }
  ApplyCommand(command, instance->request);
  return kFbDone;
}

FbError FbInstanceFind(std::uint16_t instanceType, std::uint16_t *typeHandle,
                       std::uint16_t *instanceHandle, FbInstance **instance) {
  if (typeHandle != nullptr) {
    *typeHandle = 0;
  }
  if (instanceHandle != nullptr) {
    *instanceHandle = 0;
  }
  if (instance != nullptr) {
    *instance = nullptr;
  }
  FbSystem *s = FbSystemCurrent();
  if (s == nullptr) {
    return kFbNoSystem;
  }
  for (int t = 0; t < kFbTypes; ++t) {
    const FbType &type = s->types[t];
    if (!type.used) {
      continue;
    }
    for (int i = 0; i < kFbInstancesPerType; ++i) {
      if (type.instanceUsed[i] && type.instances[i]->instanceType == instanceType) {
        if (typeHandle != nullptr) {
          *typeHandle = static_cast<std::uint16_t>(t + 1);
        }
        if (instanceHandle != nullptr) {
          *instanceHandle = static_cast<std::uint16_t>(i + 1);
        }
        if (instance != nullptr) {
          *instance = type.instances[i];
        }
        return kFbDone;
      }
    }
  }
  return kFbInstanceUnused;
}

bool FbMailboxLive(const FbSystem *system, const FbInstance *target) {
  // A null entry among the private mailboxes would otherwise match a null target.
  if (target == nullptr) {
    return false;
  }
  for (const FbType &type : system->types) {
    for (int i = 0; i < kFbInstancesPerType; ++i) {
      if (type.used && type.instanceUsed[i] && type.instances[i] == target) {
        return true;
      }
    }
  }
  for (const FbInstance *mailbox : system->privateMailboxes) {
    if (mailbox == target) {
      return true;
    }
  }
  return false;
}

void FbInstanceAcceptConfiguredState(FbInstance *instance) {
  // The upper 16 bits hold the value to compare, here 0xFFFF, and a flag selects the reported
  // state for the comparison. The first report after configuration therefore matches filter 0 and
  // counts as no error. Creation clears the filters before the start callback can run, so this one
  // survives.
  instance->stateFilter[0] = kFbFilterUsed | kFbFilterCompareReported | kFbFilterNoError |
                             std::uint32_t{kFbNoReportedState} << 16;
}
