#pragma once
// What the link tests put in place of the PLC kernel and the online service
// dispatcher: both record what the link asks of them.

#include <cstdint>
#include <vector>

struct KernelFake {
  std::uint32_t codeState = 0xABCDEF01;
  std::uint32_t lastError = 0;
  bool mayGrow = true;
  std::uint8_t downloadKind = 0;
  // Bytes the two code memories may take together.
  std::uint32_t budget = 0x400000;
  std::vector<std::uint8_t> memory[2] = {std::vector<std::uint8_t>(0x10000),
                                         std::vector<std::uint8_t>(0x10000)};
  std::vector<std::uint8_t> states; // PlcSetState calls
  unsigned programsDiscarded = 0;   // CodeStateSetNoProgram calls
};
extern KernelFake Kernel;

struct DispatcherFake {
  std::vector<std::uint8_t> answer;                // the answer every request gets
  std::vector<std::vector<std::uint8_t>> requests; // their bytes in the request buffer
  std::vector<std::uint32_t> lengths;              // and their lengths
  unsigned logouts = 0;
  unsigned silences[3] = {}; // silence logouts by OnlineLink (counted in logouts too)
};
extern DispatcherFake Dispatcher;
