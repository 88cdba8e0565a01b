/*
 * Turns calibration records into fixed byte layouts and back, and stores those bytes in files
 * behind a size word. The codecs place each field at an explicit offset, so neither struct padding
 * nor the host's byte order reaches the file. The file functions know nothing of the fields:
 * encode before WriteCalibFile, and decode only after ReadCalibFile returned Read.
 */
#include "setup/drivers/calib_files.h"

#include <cstdio>

#include "host/kernel/dos_crt.h"
#include "host/kernel/file_system.h"

namespace {

void Put16(std::uint8_t *at, std::uint16_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t *at, std::uint32_t v) {
  Put16(at, static_cast<std::uint16_t>(v));
  Put16(at + 2, static_cast<std::uint16_t>(v >> 16));
}
std::uint16_t Get16(const std::uint8_t *at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}
std::uint32_t Get32(const std::uint8_t *at) {
  // The high half is widened before the shift: as a promoted int, 0xFFFF << 16 would not fit.
  return Get16(at) | (static_cast<std::uint32_t>(Get16(at + 2)) << 16);
}

} // namespace

void EncodeEloCalib(const EloCalibRecord &r, std::uint8_t out[kEloCalibSize]) {
  Put16(out + 0, r.format);
  Put16(out + 2, r.width);
  Put16(out + 4, r.height);
  // Signed raw values travel as their 16-bit pattern: -2 is stored as FE FF, and the decoder's
  // cast gives -2 again.
  Put16(out + 6, static_cast<std::uint16_t>(r.xLow));
  Put16(out + 8, static_cast<std::uint16_t>(r.xHigh));
  Put16(out + 10, static_cast<std::uint16_t>(r.yLow));
  Put16(out + 12, static_cast<std::uint16_t>(r.yHigh));
  out[14] = r.swap;
  out[15] = r.reserved;
}

EloCalibRecord DecodeEloCalib(const std::uint8_t in[kEloCalibSize]) {
  EloCalibRecord r;
  r.format = Get16(in + 0);
  r.width = Get16(in + 2);
  r.height = Get16(in + 4);
  r.xLow = static_cast<std::int16_t>(Get16(in + 6));
  r.xHigh = static_cast<std::int16_t>(Get16(in + 8));
  r.yLow = static_cast<std::int16_t>(Get16(in + 10));
  r.yHigh = static_cast<std::int16_t>(Get16(in + 12));
  r.swap = in[14];
  r.reserved = in[15];
  return r;
}

void EncodeTurboCalib(const TurboCalibRecord &r, std::uint8_t out[kTurboCalibSize]) {
  Put16(out + 0, r.width);
  Put16(out + 2, r.height);
  // Ten 4-byte values from offset 4: the last starts at 40 and ends at 44, which is
  // kTurboCalibSize.
  for (int i = 0; i < 10; ++i)
    Put32(out + 4 + 4 * i, static_cast<std::uint32_t>(r.values[i]));
}

TurboCalibRecord DecodeTurboCalib(const std::uint8_t in[kTurboCalibSize]) {
  TurboCalibRecord r;
  r.width = Get16(in + 0);
  r.height = Get16(in + 2);
  for (int i = 0; i < 10; ++i)
    r.values[i] = static_cast<std::int32_t>(Get32(in + 4 + 4 * i));
  return r;
}

CalibRead ReadCalibFile(const char *name, std::uint16_t size, std::uint8_t *record) {
  EtsSelectFileSystem(0);
  FILE *file = dos_fopen(name, "rb");
  if (!file)
    return CalibRead::Missing;
  std::uint8_t head[2];
  CalibRead result = CalibRead::Short;
  if (std::fread(head, 1, sizeof head, file) == sizeof head) {
    // Checked before the record is read, so a wrong size leaves the caller's buffer untouched;
    // Short may leave it partly filled.
    if (Get16(head) != size)
      result = CalibRead::WrongSize;
    else if (std::fread(record, 1, size, file) == size)
      result = CalibRead::Read;
  }
  std::fclose(file);
  return result;
}

bool WriteCalibFile(const char *name, std::uint16_t size, const std::uint8_t *record) {
  EtsSelectFileSystem(0);
  FILE *file = dos_fopen(name, "wb");
  if (!file)
    return false;
  std::uint8_t head[2];
  Put16(head, size);
  bool ok = std::fwrite(head, 1, sizeof head, file) == sizeof head &&
            std::fwrite(record, 1, size, file) == size;
  // fclose stands first so that the file is closed after a failed write too; it also flushes
  // buffered bytes, so its failure counts as a failed write.
  ok = std::fclose(file) == 0 && ok;
  if (!ok)
    dos_remove(name);
  return ok;
}

void RemoveCalibFile(const char *name) {
  EtsSelectFileSystem(0);
  dos_remove(name);
}
