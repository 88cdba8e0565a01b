#pragma once
// Loads a program image of the PLC image builder into the kernel's code
// memory the way a download's completion does (relocation, first
// initialisation, binding, commit, cold start, segments published). The
// download service is not part of these tests; this is the tests' own
// stand-in for it, built on the kernel's operations.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/tools/plcimg/test_loader.h"

namespace plctest {

std::string PlcFile(const std::string &program, const std::string &file);
// Numbers from the program's program.json (plctest::DescriptionNumbers).
std::vector<std::uint32_t> ProgramNumbers(const std::string &program,
                                          const std::vector<std::string> &keys);
// The number of the program's POU `name` in layout 128; 0 when absent.
std::uint16_t ProgramPou(const std::string &program, const std::string &name);

// 0 or the status a download would answer (60 to 63). `library` binds
// imported names. Leaves the PLC in Run when `run`.
std::uint16_t LoadImage(const std::vector<std::uint8_t> &image, int layout, bool run = true,
                        const std::map<std::string, std::uint32_t> &library = {});
std::uint16_t LoadProgram(const std::string &program, bool run = true, int layout = 128);
// The retain size of the image loaded last (0 before any).
std::uint32_t LoadedRetainSize();

} // namespace plctest
