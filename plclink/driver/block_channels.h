#pragma once
// Block-transfer channels: the HMI reads runs of PLC bits or bytes through
// numbered channels, as many as it asked for at Open. A channel has up to two
// blocks (the first defined by DefineBlockRead, the second by
// DefineBlockWrite; both are read). One start queues one read pack per block,
// or a single pack when the blocks lie back to back; polls tell when both are
// served; the data is then handed out unpacked: one byte per bit, one byte
// per bit pair, or the element bytes.

#include <cstdint>

#include "host/hmi/hmi_abi.h"

// First-block modes.
constexpr std::uint32_t kBlockModeBits = 1;
constexpr std::uint32_t kBlockModeBitPairs = 4;
constexpr std::uint32_t kBlockModeBytes = 5;

// A channel number outside the table, a start without blocks, no failed
// block to report.
constexpr std::int16_t kResultNoChannel = -17;

// Both limits of the scratch area a completing transfer unpacks into.
constexpr std::uint32_t kCompleteScratchLimit = 128;

// Open: a table of `count` undefined channels; false when memory is short.
bool DrvChannelsCreate(std::uint32_t count);
// Close (or a failed Open): the table is released.
void DrvChannelsRelease();

// Channel numbers at or above the count given to Open are refused with -17
// by every operation (RestartBlockTransfer: 0xFFEF); a null descriptor with
// -7.
std::int16_t DrvDefineBlockRead(std::uint32_t channel, VarDescriptor *var, std::uint16_t size,
                                std::uint32_t mode);
std::int16_t DrvDefineBlockWrite(std::uint32_t channel, VarDescriptor *var, std::uint16_t size);
// 0, -17 when neither block is defined, -18 when a block has more elements
// than one request of its format may read.
std::int16_t DrvStartBlockTransfer(std::uint32_t channel);
std::uint16_t DrvRestartBlockTransfer(std::uint32_t channel);
// 0 served, -13 not yet, -9 a pack not in use (or the channel not started),
// -12 every defined block failed, -1 otherwise.
std::int16_t DrvPollBlockTransfer(std::uint32_t channel);
// The bytes unpacked into buffer (the first block's into the first
// firstLimit bytes, the second's behind them), or a negative fetch code; -9
// when the channel was not started.
std::int16_t DrvReadBlockData(std::uint32_t channel, std::uint8_t *buffer, std::uint32_t firstLimit,
                              std::uint32_t secondLimit);
// The failed block's error values, -7 for a null buffer, -17 when no block
// failed.
std::int16_t DrvGetBlockWriteResult(std::uint32_t channel, double *values, std::uint16_t max);
// Polls and, once served, fetches and discards the data.
std::int16_t DrvCompleteBlockTransfer(std::uint32_t channel);
