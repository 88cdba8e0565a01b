#pragma once
// How a request touches PLC memory: its address and length from area,
// format, offset, bit and element index, the copy in or out of the segment,
// and the conversion between raw bytes and the f64 values the HMI sees.
// Everything here runs on the driver's TX thread.

#include <cstdint>

#include "plclink/driver/plc_formats.h"

// One variable request as the TX thread works on it.
struct PlcRequest {
  std::uint16_t group = 0;
  std::uint16_t area = 0;
  std::uint16_t format = 0;
  std::uint64_t offset = 0; // 64-bit so that no element index can wrap it
  std::uint32_t bit = 0;
  std::uint32_t index = 0;
  std::uint16_t count = 0;
};

enum PlcOperation : std::uint8_t { kPlcRead = 0, kPlcWrite = 1 };

constexpr std::uint16_t kReadBufferSize = 512;
constexpr std::uint16_t kWriteDataSize = 503;

// The one transfer record of the TX thread, reused for every request.
struct PlcTransfer {
  std::uint8_t pack;
  std::uint8_t operation;
  std::uintptr_t address;
  std::uint16_t length; // on a write, 0 sets or clears the one bit in mask
  std::uint8_t data[kWriteDataSize];
  std::uint8_t mask;
};

// The driver's pointers to the PLC's five segment cells (I, Q, M, retain,
// GV), filled by the soft PLC's start-up.
extern std::uint32_t *SegmentCell[kAreaCount];
// The TX thread's transfer record and the buffer reads land in (cleared
// before every read).
extern PlcTransfer PlcTransferRecord;
extern std::uint8_t PlcReadBuffer[kReadBufferSize];

// Computes the transfer's address and length for the request; the transfer's
// operation must be set. Fails (-1) when the segments are not published, the
// area, format or bit number is invalid, the bytes do not lie inside the
// area's segment, or they exceed the transfer buffer of the operation.
std::int16_t FormatRichiesta(const PlcRequest &request, PlcTransfer &transfer);
// Converts `count` elements of the read buffer; returns the count, or -1
// when a pointer element points outside PLC memory (a null pointer reads 0).
std::int16_t RawToValues(double *values, const PlcRequest &request, const std::uint8_t *buffer);
// Fills the transfer's write data from the values; -1 for formats that
// cannot be written (pointers and ids outside the table).
std::int16_t ValuesToRaw(const double *values, const PlcRequest &request, PlcTransfer &transfer);
// Performs the transfer on PLC memory: 0, or -1 for an unknown operation.
std::int16_t PlcTransferExecute(const PlcTransfer &transfer);

// A whole request, split into transfers that fit the buffers. Nothing is
// read or written when any byte of the request lies outside its segment.
std::int16_t PlcRequestRead(PlcRequest request, double *values);
std::int16_t PlcRequestWrite(PlcRequest request, const double *values);

// True when [address, address + length) lies inside one published segment
// or one memory region the PLC registered with the host.
bool PlcRangeInside(std::uintptr_t address, std::uint32_t length);
