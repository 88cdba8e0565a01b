/*
 * Moves values between PLC memory and the doubles of a request. PlcRequestRead and PlcRequestWrite
 * check the whole request first and then cut it into parts. FormatRichiesta gives each part its
 * address and length and PlcTransferExecute copies the bytes, with RawToValues following the copy
 * on a read and ValuesToRaw preceding it on a write. The parts share one transfer record and one
 * read buffer, so requests must not overlap. The code lock stays held from the first look at a
 * segment cell to the last part.
 */
#include "plclink/driver/plc_transfer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/kernel/memory_check.h"
#include "plclink/driver/plc_system.h"
#include "plclink/kernel/code_lock.h"

std::uint32_t *SegmentCell[kAreaCount];
PlcTransfer PlcTransferRecord;
std::uint8_t PlcReadBuffer[kReadBufferSize];

namespace {

// The PLC rewrites its cells when a download or online change moves a
// segment, so each cell is read once per use.
std::uint32_t SegmentAddress(unsigned area) {
  // A null cell pointer, as before start-up has filled SegmentCell, counts the same as a cell that
  // holds 0.
  const std::uint32_t *cell = SegmentCell[area];
  return cell ? __atomic_load_n(cell, __ATOMIC_ACQUIRE) : 0;
}

// One unpublished segment fails a request for any area, not just for its own.
bool SegmentsPublished() {
  for (unsigned area = 0; area < kAreaCount; ++area)
    if (SegmentAddress(area) == 0)
      return false;
  return true;
}

// Address and length of the bytes a request touches, checked against the
// segment of its area. A Bit write touches one byte whatever its count.
std::int16_t Resolve(const PlcRequest &request, PlcOperation operation, std::uintptr_t &address,
                     std::uint32_t &length) {
  if (!SegmentsPublished())
    return -1;
  if (!AreaIsValid(request.area)) {
    std::printf("FormatRichiesta - Ricevuta per Area id %d non valido\n", int(request.area));
    return -1;
  }
  if (!FormatIsValid(request.format))
    return -1;
  std::uint64_t start;
  std::uint64_t bytes;
  std::uint64_t touched;
  if (request.format == kFormatBit) {
    // Bit numbers start at 1. Bit 8 with count 2 gives (8 + 2 - 2) / 8 + 1 = 2 bytes from offset +
    // 0, since the second bit lies in the next byte.
    if (request.bit == 0)
      return -1;
    // Signed division: one bit of a zero-count read still spans one byte.
    bytes = std::uint64_t((std::int64_t(request.bit) + request.count - 2) / 8 + 1);
    start = request.offset + (request.bit - 1) / 8;
    touched = operation == kPlcWrite ? 1 : bytes;
  } else {
    const std::uint64_t size = FormatTable[request.format].elementSize;
    bytes = size * request.count;
    start = request.offset + size * request.index;
    touched = bytes;
  }
  // With 4-byte elements in a 256-byte segment, offset 248, index 1 and count 2 start at 252 and
  // end at 260, so the request fails. A range that ends exactly at 256 passes.
  if (start + touched > PlcSegmentSize(request.area))
    return -1;
  address = std::uintptr_t(SegmentAddress(request.area) + start);
  length = std::uint32_t(bytes);
  return 0;
}

// Copies with memcpy because an element may lie at any byte offset, aligned or not. The integer
// types have at most 32 bits, so a double holds them exactly.
double DecodeValue(PlcFormat type, const std::uint8_t *raw) {
  switch (type) {
  case kFormatByte:
    return raw[0];
  case kFormatChar:
    return std::int8_t(raw[0]);
  case kFormatWord: {
    std::uint16_t v;
    std::memcpy(&v, raw, sizeof v);
    return v;
  }
  case kFormatShort: {
    std::int16_t v;
    std::memcpy(&v, raw, sizeof v);
    return v;
  }
  case kFormatDWord: {
    std::uint32_t v;
    std::memcpy(&v, raw, sizeof v);
    return v;
  }
  case kFormatLong: {
    std::int32_t v;
    std::memcpy(&v, raw, sizeof v);
    return v;
  }
  case kFormatReal: {
    float v;
    std::memcpy(&v, raw, sizeof v);
    return v;
  }
  case kFormatLReal: {
    double v;
    std::memcpy(&v, raw, sizeof v);
    return v;
  }
  default:
    return 0.0;
  }
}

// Signed and unsigned integers share one path because their low bytes are the same in two's
// complement. Nothing is clamped: 300.0 written as Byte is 0x12C and stores 0x2C, which is 44.
void EncodeValue(PlcFormat type, double value, std::uint8_t *raw) {
  const std::uint64_t integer = std::uint64_t(TruncateToInt64(value));
  switch (type) {
  case kFormatByte:
  case kFormatChar:
  case kFormatWord:
  case kFormatShort:
  case kFormatDWord:
  case kFormatLong:
    // Little-endian low bytes of the truncated value.
    for (unsigned i = 0; i < FormatTable[type].elementSize; ++i)
      raw[i] = std::uint8_t(integer >> (8 * i));
    break;
  case kFormatReal: {
    const float single = NearestSingle(value);
    std::memcpy(raw, &single, sizeof single);
    break;
  }
  case kFormatLReal:
    std::memcpy(raw, &value, sizeof value);
    break;
  default:
    break;
  }
}

} // namespace

// The range must fit in a single segment; two neighbouring ones do not count together. The end is
// computed in 64 bits so that an address near the top of the 32-bit space cannot wrap round.
bool PlcRangeInside(std::uintptr_t address, std::uint32_t length) {
  for (unsigned area = 0; area < kAreaCount; ++area) {
    const std::uint64_t base = SegmentAddress(area);
    if (base != 0 && address >= base &&
        std::uint64_t(address) + length <= base + PlcSegmentSize(area))
      return true;
  }
  // Beyond the segments, what the PLC registered as its memories.
  return host::MemoryRegionCheck(std::uint32_t(address), length, false);
}

std::int16_t FormatRichiesta(const PlcRequest &request, PlcTransfer &transfer) {
  std::uintptr_t address;
  std::uint32_t length;
  const auto operation = PlcOperation(transfer.operation);
  if (Resolve(request, operation, address, length) != 0)
    return -1;
  // The two buffers differ in size, so the limit depends on the operation. Until this check has
  // passed, the transfer keeps its previous address and length.
  if (length > (operation == kPlcRead ? kReadBufferSize : kWriteDataSize))
    return -1;
  transfer.address = address;
  transfer.length = std::uint16_t(length);
  return 0;
}

std::int16_t RawToValues(double *values, const PlcRequest &request, const std::uint8_t *buffer) {
  if (!FormatIsValid(request.format))
    return -1;
  if (request.format == kFormatBit) {
    // Least significant bit first, starting at the request's bit.
    unsigned byte = 0;
    // Bit 7 with count 3 tests 0x40 and 0x80 of the first byte, then 0x01 of the second. The mask
    // is wider than a byte so that it can reach 0x100, which marks the step to the next byte.
    unsigned mask = 1u << ((request.bit - 1) % 8);
    for (unsigned k = 0; k < request.count; ++k) {
      values[k] = (buffer[byte] & mask) ? 1.0 : 0.0;
      mask <<= 1;
      if (mask == 0x100) {
        mask = 1;
        ++byte;
      }
    }
    return std::int16_t(request.count);
  }
  const FormatRow &row = FormatTable[request.format];
  const unsigned targetSize = FormatTable[row.target].elementSize;
  for (unsigned k = 0; k < request.count; ++k) {
    const std::uint8_t *element = buffer + k * row.elementSize;
    // The buffer holds only the 32-bit address of a pointer element. The value itself is read
    // straight from PLC memory, so the caller must still hold the code lock here. A bad pointer
    // ends the conversion, with the values before it already stored.
    if (FormatIsPointer(request.format)) {
      std::uint32_t target;
      std::memcpy(&target, element, sizeof target);
      if (target == 0) {
        values[k] = 0.0;
        continue;
      }
      if (!PlcRangeInside(target, targetSize))
        return -1;
      element = reinterpret_cast<const std::uint8_t *>(std::uintptr_t(target));
    }
    values[k] = DecodeValue(row.target, element);
  }
  return std::int16_t(request.count);
}

std::int16_t ValuesToRaw(const double *values, const PlcRequest &request, PlcTransfer &transfer) {
  if (!FormatIsValid(request.format) || FormatIsPointer(request.format))
    return -1;
  // Length 0 tells PlcTransferExecute to change a single bit. It replaces the length
  // FormatRichiesta computed, so this function must run after that one.
  if (request.format == kFormatBit) {
    // One bit changes, decided by the first value alone.
    transfer.length = 0;
    transfer.mask = std::uint8_t(1u << ((request.bit - 1) % 8));
    transfer.data[0] = request.count ? std::uint8_t(TruncateToInt64(values[0])) : 0;
    return 0;
  }
  // No size check is made here: FormatRichiesta has already limited the part to the bytes that
  // data can hold.
  const FormatRow &row = FormatTable[request.format];
  for (unsigned k = 0; k < request.count; ++k)
    EncodeValue(row.target, values[k], transfer.data + k * row.elementSize);
  return 0;
}

std::int16_t PlcTransferExecute(const PlcTransfer &transfer) {
  auto *plc = reinterpret_cast<std::uint8_t *>(transfer.address);
  switch (transfer.operation) {
  case kPlcRead:
    // Clearing the whole buffer keeps bytes of an earlier, longer read from showing up behind a
    // shorter one.
    std::memset(PlcReadBuffer, 0, sizeof PlcReadBuffer);
    std::memcpy(PlcReadBuffer, plc, transfer.length);
    return 0;
  case kPlcWrite:
    // The bit case reads the byte, changes the masked bit and writes the byte back, which keeps
    // its other seven bits.
    if (transfer.length > 0)
      std::memcpy(plc, transfer.data, transfer.length);
    else if (transfer.data[0])
      *plc = std::uint8_t(*plc | transfer.mask);
    else
      *plc = std::uint8_t(*plc & ~transfer.mask);
    return 0;
  default:
    return -1;
  }
}

namespace {

// Elements per transfer: a Bit request always fits one (at most 16 bytes for
// the 120 values a request may ask), the others are split to the buffer.
std::uint16_t ElementsPerTransfer(const PlcRequest &request, std::uint16_t bufferSize) {
  if (request.format == kFormatBit)
    return request.count;
  // The division rounds down so that no element is split. With 8-byte elements a read takes 512 /
  // 8 = 64 at a time and a write 503 / 8 = 62, using 496 bytes.
  return std::uint16_t(bufferSize / FormatTable[request.format].elementSize);
}

// Resolve ignores the index of a Bit request, so the index has to be worked into offset and bit
// beforehand.
void FoldForTransfer(PlcRequest &request) {
  if (request.format == kFormatBit) {
    FoldBitIndex(request.offset, request.bit, request.index);
    request.index = 0;
  }
}

} // namespace

// Each request holds the code lock shared while it reads the segment cells
// and touches PLC memory, so a download cannot free or move the memory
// under it.
std::int16_t PlcRequestRead(PlcRequest request, double *values) {
  CodeLockReader lock;
  FoldForTransfer(request);
  std::uintptr_t address;
  std::uint32_t length;
  // Only the verdict on the whole request matters here; address and length are computed again for
  // each part. It also proves the format valid before ElementsPerTransfer looks it up in the
  // table.
  if (Resolve(request, kPlcRead, address, length) != 0)
    return -1;
  PlcTransfer &transfer = PlcTransferRecord;
  transfer.operation = kPlcRead;
  const std::uint16_t step = ElementsPerTransfer(request, kReadBufferSize);
  // A read of 100 8-byte elements runs as 64 from the first index and 36 from index + 64. A count
  // of 0 passes the check above and transfers nothing.
  for (std::uint16_t done = 0; done < request.count;) {
    PlcRequest part = request;
    part.index = request.index + done;
    part.count = std::min<std::uint16_t>(std::uint16_t(request.count - done), step);
    if (FormatRichiesta(part, transfer) != 0 || PlcTransferExecute(transfer) != 0 ||
        RawToValues(values + done, part, PlcReadBuffer) < 0)
      return -1;
    done = std::uint16_t(done + part.count);
  }
  return 0;
}

std::int16_t PlcRequestWrite(PlcRequest request, const double *values) {
  CodeLockReader lock;
  FoldForTransfer(request);
  std::uintptr_t address;
  std::uint32_t length;
  if (FormatIsPointer(request.format) || Resolve(request, kPlcWrite, address, length) != 0)
    return -1;
  PlcTransfer &transfer = PlcTransferRecord;
  transfer.operation = kPlcWrite;
  const std::uint16_t step = request.format == kFormatBit
                                 ? std::uint16_t(1)
                                 : ElementsPerTransfer(request, kWriteDataSize);
  // A Bit write sets at most one bit, whatever the count, and a count of 0 leaves memory alone. As
  // the loop never runs for 0, a zero-length part of another format cannot be mistaken for a bit
  // write.
  const std::uint16_t total =
      request.format == kFormatBit ? std::min<std::uint16_t>(request.count, 1) : request.count;
  for (std::uint16_t done = 0; done < total;) {
    PlcRequest part = request;
    part.index = request.index + done;
    part.count = std::min<std::uint16_t>(std::uint16_t(total - done), step);
    // The order matters: the length is set, ValuesToRaw may turn it into the bit marker, and only
    // then is memory touched.
    if (FormatRichiesta(part, transfer) != 0 || ValuesToRaw(values + done, part, transfer) != 0 ||
        PlcTransferExecute(transfer) != 0)
      return -1;
    done = std::uint16_t(done + part.count);
  }
  return 0;
}
