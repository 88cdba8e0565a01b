// The boot project as the flash disk holds it: DEFAULT.PRG (header, code,
// task configuration, I/O configuration and description, program
// information) with its DEFAULT.CHK, loaded at start. The input is the file;
// its checksum is made right unless the last byte of the input is 0xFF, so
// that the sections are reached. Also the program-information section on its
// own.
#include <cstdint>

#include "plclink/kernel/boot_project_file.h"
#include "plclink/kernel/kernel_peers.h"
#include "plclink/kernel/program_info.h"
#include "tests/fuzz/fuzz_drives.h"
#include "tests/fuzz/fuzz_plc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzPlcReset();
  ProgramInfo info;
  ProgramInfoParse(data, std::uint32_t(size), &info);
  FuzzPut(kBootProgramFile, data, size);
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < size; ++i)
    sum += data[i];
  if (size != 0 && data[size - 1] == 0xFF)
    ++sum;
  const std::uint8_t check[4] = {std::uint8_t(sum), std::uint8_t(sum >> 8), std::uint8_t(sum >> 16),
                                 std::uint8_t(sum >> 24)};
  FuzzPut(kBootChecksumFile, check, sizeof check);
  BootProjectLoad(0, 1);
  ProgramInfoLoad(&info);
  return 0;
}
