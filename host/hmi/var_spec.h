#pragma once
// PLC variables as the runtime's command line names them:
//   AREA:FORMAT:OFFSET[.BIT][@INDEX][:COUNT]      e.g. M:Word:10:4, Q:Bit:0.3
// AREA is I, Q, M, P or GV, FORMAT one of Bit, Byte, Char, Word, Short,
// DWord, Long, Real, LReal and their ptr forms (ptrByte ... ptrLReal); both
// may also be given as numbers, so that ids the driver does not know can be
// tried. Numbers may be decimal or 0x hexadecimal. A write appends
// "=V1,V2,...": its count is the number of values.

#include <cstdint>
#include <string>
#include <vector>

#include "host/hmi/hmi_abi.h"

namespace hmi {

struct VarSpec {
  VarDescriptor var{};
  std::uint16_t index = 0;
  std::uint16_t count = 1;
  std::vector<double> values; // of a write
};

// False with a message in error when the text is not a variable.
bool ParseVarSpec(const std::string &text, VarSpec &spec, std::string &error);
bool ParseWriteSpec(const std::string &text, VarSpec &spec, std::string &error);

} // namespace hmi
