#pragma once
// Results of the block framework's operations. Codes 24 and 26 are unused.

#include <cstdint>

using FbError = std::uint16_t;

enum : FbError {
  kFbDone = 0,
  kFbNoMemory = 1,             // the system block could not be allocated
  kFbNoSystem = 2,             //
  kFbTypeTableFull = 3,        // 5 block types
  kFbNullCallback = 4,         //
  kFbBadTypeHandle = 5,        // not 1..5, or an unused type at instance creation
  kFbNoInstanceSlot = 6,       // 3 instances per type
  kFbCreateFailed = 7,         // the create callback returned null
  kFbTypeUnused = 8,           //
  kFbInstanceUnused = 9,       // also: instance type not found
  kFbBadInstanceHandle = 10,   // not 1..3
  kFbStartFailed = 11,         //
  kFbDestroyFailed = 12,       //
  kFbNoTimer = 13,             // 12 soft timers
  kFbBadTimerHandle = 14,      //
  kFbBadTimerCommand = 15,     //
  kFbDictionaryFull = 16,      // 250 objects
  kFbObjectNotFound = 17,      //
  kFbBadObjectHandle = 18,     //
  kFbObjectIndexMismatch = 19, //
  kFbEventLogEmpty = 20,       //
  kFbEventLogFull = 21,        //
  kFbBadInstanceType = 22,     // not 1..60
  kFbCommandNotApplicable = 23,
  kFbObjectNotFourBytes = 25, // bit operations
  kFbTickCallbackFailed = 27,
  kFbSlowTickCallbackFailed = 28,
  kFbThreadFailed = 29,
};
