#pragma once
// Block-transfer channels: the HMI reads runs of PLC bits or bytes through
// numbered channels, as many as it asked for at Open.

#include <cstdint>

#include "host/hmi/hmi_abi.h"

// Open: a table of `count` undefined channels; false when memory is short.
bool DrvChannelsCreate(std::uint32_t count);
// Close (or a failed Open): the table is released.
void DrvChannelsRelease();

std::int16_t DrvDefineBlockRead(std::uint32_t channel, VarDescriptor *var, std::uint16_t size,
                                std::uint32_t mode);
std::int16_t DrvDefineBlockWrite(std::uint32_t channel, VarDescriptor *var, std::uint16_t size);
std::int16_t DrvStartBlockTransfer(std::uint32_t channel);
std::int16_t DrvReadBlockData(std::uint32_t channel, std::uint8_t *buffer, std::uint32_t firstLimit,
                              std::uint32_t secondLimit);
std::int16_t DrvPollBlockTransfer(std::uint32_t channel);
std::int16_t DrvGetBlockWriteResult(std::uint32_t channel, double *values, std::uint16_t max);
std::uint16_t DrvRestartBlockTransfer(std::uint32_t channel);
std::int16_t DrvCompleteBlockTransfer(std::uint32_t channel);
