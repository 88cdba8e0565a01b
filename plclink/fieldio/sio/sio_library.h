#pragma once
// The serial I/O library: the entries PLC programs import to use the serial
// I/O block's channels. Each call becomes messages to the block; receives
// wait (in the PLC thread) for the block's answer in a private mailbox.
// Texts, byte buffers and records must lie in PLC memory (plc_ranges.h): an
// entry handed one outside gives FALSE, or leaves a block's outputs or an
// initialiser's record as they are, and posts nothing.

#include <cstddef>
#include <cstdint>

#include "plclink/libs/plc_types.h"

#pragma pack(push, 1)
struct SioRxRecord {
  std::uint16_t statusHandle;
  char buffer[256];
  std::uint16_t channel;
  char text[256];
  std::uint16_t count;
  std::uint16_t status;
};
static_assert(offsetof(SioRxRecord, buffer) == 2 && offsetof(SioRxRecord, channel) == 258);
static_assert(offsetof(SioRxRecord, text) == 260 && offsetof(SioRxRecord, count) == 516);
static_assert(offsetof(SioRxRecord, status) == 518 && sizeof(SioRxRecord) == 520);

struct SioRxBinRecord {
  std::uint16_t statusHandle;
  std::uint8_t buffer[255];
  std::uint16_t channel;
  std::uint8_t bytes[255];
  std::uint16_t count;
  std::uint16_t status;
};
static_assert(offsetof(SioRxBinRecord, buffer) == 2 && offsetof(SioRxBinRecord, channel) == 257);
static_assert(offsetof(SioRxBinRecord, bytes) == 259 && offsetof(SioRxBinRecord, count) == 514);
static_assert(offsetof(SioRxBinRecord, status) == 516 && sizeof(SioRxBinRecord) == 518);
#pragma pack(pop)

extern "C" {
PLC_ENTRY PlcBool SIOINIT(std::uint16_t channel, std::int32_t baud, std::uint16_t parity,
                          std::uint16_t dataBits, std::uint16_t stopBits, PlcBool echo);
PLC_ENTRY std::int16_t SIOCMD(std::uint16_t channel, std::uint16_t command, PlcBool flag,
                              std::int32_t subCommand, std::uint8_t character);
PLC_ENTRY PlcBool SIOTX(std::uint16_t channel, const char *text);
PLC_ENTRY PlcBool SIOTXBIN(std::uint16_t channel, const std::uint8_t *bytes, std::uint16_t count);
PLC_ENTRY void SIORX(SioRxRecord *record);
PLC_ENTRY std::uint8_t SIORXinit(SioRxRecord *record, std::uint8_t flag);
PLC_ENTRY void SIORXBIN(SioRxBinRecord *record);
PLC_ENTRY std::uint8_t SIORXBINinit(SioRxBinRecord *record, std::uint8_t flag);
}

// Closes every channel the library opened and the link to the block (the
// next entry opens it again).
void SioCloseAll();
// Drops the link, flags and handles without posting: the block is going.
void SioLibraryForget();
