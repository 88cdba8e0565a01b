// The touch calibration files (`calib`, `Turbocalib`) as the touch driver
// reads them at boot: the input is the file.
#include "setup/drivers/calib_files.h"
#include "tests/fuzz/fuzz_drives.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzDrivesStart();
  FuzzPut(kEloCalibFile, data, size);
  FuzzPut(kTurboCalibFile, data, size);
  std::uint8_t elo[kEloCalibSize];
  if (ReadCalibFile(kEloCalibFile, kEloCalibSize, elo) == CalibRead::Read)
    DecodeEloCalib(elo);
  std::uint8_t turbo[kTurboCalibSize];
  if (ReadCalibFile(kTurboCalibFile, kTurboCalibSize, turbo) == CalibRead::Read)
    DecodeTurboCalib(turbo);
  return 0;
}
