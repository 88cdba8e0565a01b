#pragma once
// The touch calibration files, written by the calibration page and loaded
// by the touch driver at every boot: each is a u16 record size followed by
// the record, little-endian, in the current folder of file system 0.
//   `calib` (ELO): size 16, EloCalibRecord.
//   `Turbocalib` (TurboTouch): size 44, TurboCalibRecord.

#include <cstddef>
#include <cstdint>

constexpr const char *kEloCalibFile = "calib";
constexpr const char *kTurboCalibFile = "Turbocalib";

// Format mark 0x0100; the screen it was taken on; the raw x at screen x 0
// and at the right edge, the raw y at screen y 0 and at the bottom edge;
// whether the controller's axes are exchanged; a reserved byte.
struct EloCalibRecord {
  std::uint16_t format;
  std::uint16_t width;
  std::uint16_t height;
  std::int16_t xLow;
  std::int16_t xHigh;
  std::int16_t yLow;
  std::int16_t yHigh;
  std::uint8_t swap;
  std::uint8_t reserved;
};
constexpr std::uint16_t kEloCalibSize = 16;
constexpr std::uint16_t kEloCalibFormat = 0x0100;

// The screen it was taken on, then the values the TurboTouch calibration
// frame carries: the bottom-left, bottom-right, top-right and top-left
// targets' raw offsets from the centre target (x, y each), then the centre
// target's raw x and y.
struct TurboCalibRecord {
  std::uint16_t width;
  std::uint16_t height;
  std::int32_t values[10];
};
constexpr std::uint16_t kTurboCalibSize = 44;

void EncodeEloCalib(const EloCalibRecord &record, std::uint8_t out[kEloCalibSize]);
EloCalibRecord DecodeEloCalib(const std::uint8_t in[kEloCalibSize]);
void EncodeTurboCalib(const TurboCalibRecord &record, std::uint8_t out[kTurboCalibSize]);
TurboCalibRecord DecodeTurboCalib(const std::uint8_t in[kTurboCalibSize]);

enum class CalibRead {
  Missing,   // no such file
  WrongSize, // its record size is not the expected one
  Short,     // it ends before its record does
  Read,
};
// Reads a file's record of the expected size into record (file system 0,
// current folder); the file is closed again.
CalibRead ReadCalibFile(const char *name, std::uint16_t size, std::uint8_t *record);
// Writes the size and the record with mode "wb"; a file that could not be
// written whole, or not closed, is removed and the result is false.
bool WriteCalibFile(const char *name, std::uint16_t size, const std::uint8_t *record);
// Removes a calibration file (file system 0, current folder), so that the
// next boot calibrates again.
void RemoveCalibFile(const char *name);
