#pragma once
// The PLC block's own data: the instance record and the state record kept
// in the instance's user word, with the two SDO exchange buffers the CANopen
// master hands to the PLC program.

#include <cstddef>
#include <cstdint>

#include "plclink/kernel/fb_records.h"

struct FbSystem;

constexpr std::uint16_t kPlcObjectUpload = 53100;
constexpr std::uint16_t kPlcObjectDownload = 53101;
constexpr std::uint32_t kPlcExchangeCapacity = 256;

struct __attribute__((packed)) PlcExchangeBuffer {
  std::uint32_t capacity;
  std::uint32_t length;
  std::uint16_t flag;
  std::uint8_t data[258];
};
static_assert(sizeof(PlcExchangeBuffer) == 268);

struct __attribute__((packed)) PlcMessageFields {
  std::uint16_t a;
  std::uint16_t b;
  std::uint32_t c;
  std::uint32_t d;
};
static_assert(sizeof(PlcMessageFields) == 12);

struct __attribute__((packed)) PlcBlockState {
  std::uint8_t skipBootProject;
  std::uint32_t canMaster; // the CANopen master instance, 0 when absent
  PlcMessageFields lastPlcInfo;
  std::uint32_t zero32;
  std::uint16_t zero16;
  PlcExchangeBuffer upload;
  PlcExchangeBuffer download;
  PlcMessageFields lastNodeState;
};
static_assert(offsetof(PlcBlockState, canMaster) == 1);
static_assert(offsetof(PlcBlockState, upload) == 23);
static_assert(offsetof(PlcBlockState, lastNodeState) == 559);

// Bytes allocated for the state record.
constexpr std::size_t kPlcBlockStateSize = 600;
static_assert(sizeof(PlcBlockState) <= kPlcBlockStateSize);

// The block's state record, from the instance's user word.
PlcBlockState *PlcBlockStateOf(const FbInstance *instance);
// One step of the block's machine: kernel start, boot project and
// publication, then PLC cycles.
void PlcBlockStep(FbInstance *instance);
