#pragma once
// The framework's test block: it sums the c fields of the TestSum messages
// it receives and reports each wrap of a soft timer to the monitor
// instance. The soft-PLC start-up configures it but never starts it, so only
// its timer runs.

#include <cstdint>

#include "plclink/kernel/fb_records.h"

struct FbSystem;

constexpr std::uint16_t kTestBlockInstanceType = 54;
constexpr std::uint32_t kTestBlockTimerPeriod = 100003;

enum : std::uint16_t {
  TestSum = 54000,    // c is added to the sum
  TestReport = 54001, // to the monitor: a timer, b wrap flag, c tick sample, d timer value
};

// Objects of the block: the sum and the latest tick sample, 4 bytes each.
constexpr std::uint16_t kTestBlockSumObject = 54100;
constexpr std::uint16_t kTestBlockSampleObject = 54101;

FbInstance *TestFbCreate(FbSystem *system, const char *name, std::uint16_t instanceType);
std::uint16_t TestFbStart(FbSystem *system, FbInstance *instance);
void TestFbCycle(FbSystem *system, FbInstance *instance);
std::uint16_t TestFbDestroy(FbSystem *system, FbInstance *instance);
