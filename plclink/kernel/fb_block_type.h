#pragma once
// Block types: a name, a type number and the four callbacks through which
// the framework creates, starts, cycles and destroys the type's instances.

#include <cstdint>

#include "plclink/kernel/fb_error.h"
#include "plclink/kernel/fb_records.h"

struct FbSystem;

// Returns a new zeroed instance record (header and ring first) or null.
using FbBlockCreate = FbInstance *(*)(FbSystem *system, const char *name,
                                      std::uint16_t instanceType);
// Non-zero on success.
using FbBlockStart = std::uint16_t (*)(FbSystem *system, FbInstance *instance);
using FbBlockCycle = void (*)(FbSystem *system, FbInstance *instance);
// Non-zero on success; frees the record.
using FbBlockDestroy = std::uint16_t (*)(FbSystem *system, FbInstance *instance);

constexpr int kFbTypes = 5;
constexpr int kFbInstancesPerType = 3;
constexpr int kFbInstanceObjects = 15;

struct FbType {
  char name[32];
  std::uint16_t typeNumber;
  std::uint16_t instanceCount;
  std::uint16_t instanceUsed[kFbInstancesPerType];
  FbInstance *instances[kFbInstancesPerType];
  FbBlockCreate create;
  FbBlockStart start;
  FbBlockCycle cycle;
  FbBlockDestroy destroy;
  std::uint16_t used;
  // Bookkeeping of the framework: creation order (shut-down destroys the
  // newest first) and the dictionary handles of each instance's objects.
  std::uint32_t creationSerial[kFbInstancesPerType];
  std::uint16_t objectHandles[kFbInstancesPerType][kFbInstanceObjects];
};

// A used type with the same number and name gives its handle again (1..5).
FbError FbTypeRegister(const char *name, std::uint16_t typeNumber, FbBlockCreate create,
                       FbBlockStart start, FbBlockCycle cycle, FbBlockDestroy destroy,
                       std::uint16_t *handle);
