#pragma once
// The PLC kernel as the PLC block starts it, on the test's thread (which
// plays the loop thread): memories allocated, breakpoint trap installed,
// kernel started. Breakpoint hits are recorded by the debugging probe.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

struct CapturePointRecord {
  std::uint32_t address;
  double st0;
  std::uint32_t value;
  std::uint32_t framePointer;
};
// Hits seen by the probe in place of the debugging part, in order.
extern std::vector<CapturePointRecord> capturePointHits;

// Sources of the retain saves seen by the probe in place of the retain part.
extern std::vector<std::uint32_t> retainSaves;

// Waits (in real time, generously bounded) until a thread is in a timed
// wait on the manual clock.
void AwaitTimedWaiter();

class PlcKernelTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
};

// The 32-bit word at `offset` of the published M segment.
std::uint32_t MWord(std::uint32_t offset);
void MWordSet(std::uint32_t offset, std::uint32_t value);

template <class T = std::uint8_t> T *At(std::uint32_t address) {
  return reinterpret_cast<T *>(std::uintptr_t(address));
}
