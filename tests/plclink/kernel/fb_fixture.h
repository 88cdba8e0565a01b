#pragma once
// A framework with a test block type whose callbacks can be told to fail
// and record what they were called for.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "plclink/kernel/fb_framework.h"

struct TestBlock {
  FbInstance base;
  int cycles;
};

struct TestBlockLog {
  bool createFails = false;
  bool startFails = false;
  bool destroyFails = false;
  int starts = 0;
  std::vector<std::uint16_t> destroyed; // instance types, in order
  // Destroy callbacks post to this target and record the results.
  FbInstance *destroyPostsTo = nullptr;
  std::vector<std::uint16_t> destroyPostResults;
};

extern TestBlockLog testBlockLog;

FbInstance *TestBlockCreate(FbSystem *, const char *, std::uint16_t);
std::uint16_t TestBlockStart(FbSystem *, FbInstance *);
void TestBlockCycle(FbSystem *, FbInstance *);
std::uint16_t TestBlockDestroy(FbSystem *, FbInstance *);

inline int Cycles(const FbInstance *instance) {
  return reinterpret_cast<const TestBlock *>(instance)->cycles;
}

// Moves the manual clock by n ticks; the tick callbacks run in interrupt
// context.
void RunTicks(int n);

class FbTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Registers the test block type under this type number; returns its handle.
  std::uint16_t RegisterType(std::uint16_t typeNumber = 1);
  // Creates an instance of that type; returns it, handle in *handle.
  FbInstance *CreateInstance(std::uint16_t typeHandle, std::uint16_t instanceType,
                             std::uint16_t *handle = nullptr);
  FbSystem *system() const { return FbSystemCurrent(); }
};
