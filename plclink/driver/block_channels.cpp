#include "plclink/driver/block_channels.h"

#include <new>

#include "plclink/driver/plc_formats.h"
#include "plclink/driver/request_packs.h"

namespace {

constexpr std::uint16_t kNoPack = 0xFFFF;   // the block is not defined
constexpr std::uint16_t kNoStatus = 0xFFFF; // no status asked yet (reads as -1)
constexpr std::uint8_t kFirstBlockTag = 255;
constexpr std::uint8_t kSecondBlockTag = 254;

// Element counts and padded bits are 32-bit: a 16-bit size of bit pairs or
// bytes spread over one-bit elements does not fit 16 bits.
struct BlockChannel {
  VarDescriptor first{};
  VarDescriptor second{};
  std::uint32_t mode = 0;
  std::uint16_t firstSize = 0;  // in units
  std::uint16_t secondSize = 0; // in bits
  std::uint8_t unit = 1;        // bits per unit of the first block
  std::uint32_t firstPadded = 0;
  std::uint32_t secondPadded = 0;
  std::uint32_t firstElements = 0;
  std::uint32_t secondElements = 0;
  std::uint32_t combined = 0;
  std::uint32_t secondFirst = 0;
  std::uint32_t firstFailed = 0;
  std::uint32_t secondFailed = 0;
  std::uint16_t firstPack = kNoPack;
  std::uint16_t secondPack = kNoPack;
  std::uint16_t pollPhase = 0;
  std::uint16_t firstStatus = kNoStatus;
  std::uint16_t secondStatus = kNoStatus;
  // A start queued packs that belong to the channel until its data is read;
  // served: the poll has its final answer.
  bool started = false;
  bool served = false;

  bool FirstDefined() const { return firstPack != kNoPack; }
  bool SecondDefined() const { return secondPack != kNoPack; }
};

BlockChannel *ChannelTable;
std::uint32_t ChannelCount;

BlockChannel *Channel(std::uint32_t channel) {
  return channel < ChannelCount ? &ChannelTable[channel] : nullptr;
}

std::uint32_t ElementsFor(std::uint32_t bits, std::uint16_t format) {
  const std::uint32_t b = FormatGetBits(format);
  // A format outside the table has no bits: its block reads nothing, and the
  // read fails on the TX thread like any request of an unknown format.
  return b ? (bits + b - 1) / b : 0;
}

// Two blocks are read as one when they are runs of one area and format whose
// bytes follow each other, and one request can hold both. Bit runs are
// addressed by bit, not byte, and are always read on their own.
void DecideCombined(BlockChannel &c) {
  c.combined = 0;
  c.secondFirst = 0;
  if (!c.FirstDefined() || !c.SecondDefined())
    return;
  const std::uint16_t format = c.first.format;
  if (c.first.area != c.second.area || format != c.second.format || !FormatIsValid(format) ||
      format == kFormatBit)
    return;
  if (c.firstElements + c.secondElements > FormatMaxCount(format))
    return;
  const std::uint64_t size = FormatTable[format].elementSize;
  if (std::uint64_t{c.second.offset} == c.first.offset + c.firstElements * size) {
    c.combined = 1;
  } else if (std::uint64_t{c.first.offset} == c.second.offset + c.secondElements * size) {
    c.combined = 1;
    c.secondFirst = 1;
  }
}

std::uint8_t QueueBlockRead(const VarDescriptor &var, std::uint32_t offset, std::uint32_t count,
                            std::uint8_t tag, std::uint32_t channel) {
  PackRequest request;
  request.group = var.group;
  request.offset = offset;
  request.bit = var.bit;
  request.index = 0;
  request.area = var.area;
  request.format = var.format;
  request.count = std::uint16_t(count);
  request.notifier = nullptr;
  request.tag = tag;
  request.channel = std::uint8_t(channel);
  return DrvQueuePack(request, 1);
}

// Fetches and drops a failed block's error values, so that its pack is idle.
void DiscardErrors(std::uint16_t pack) {
  double unused;
  DrvGetErrorValues(std::uint8_t(pack), &unused, 0);
}

std::int16_t FinalPollResult(BlockChannel &c) {
  const auto first = std::int16_t(c.firstStatus);
  const auto second = std::int16_t(c.secondStatus);
  if (first == 0 || second == 0) {
    if (first == kResultFailed) {
      DiscardErrors(c.firstPack);
      c.firstStatus = kNoStatus;
    }
    if (second == kResultFailed) {
      DiscardErrors(c.secondPack);
      c.secondStatus = kNoStatus;
    }
    return 0;
  }
  if (first == kResultNotInUse || second == kResultNotInUse)
    return kResultNotInUse;
  if (first == kResultFailed || second == kResultFailed) {
    c.firstFailed = first == kResultFailed;
    c.secondFailed = second == kResultFailed;
    return kResultFailed;
  }
  return kResultTimeout;
}

// The bits of one element, least significant first.
std::uint64_t ElementBits(double value) {
  return std::uint64_t(TruncateToInt64(value));
}

// The first block: per element, one byte per bit (mode 1), one byte per bit
// pair (mode 4) or the element's bytes (mode 5); other modes give nothing.
std::uint32_t UnpackFirst(const double *values, std::uint32_t elements, std::uint32_t bits,
                          std::uint32_t mode, std::uint8_t *out, std::uint32_t limit) {
  std::uint32_t n = 0;
  for (std::uint32_t e = 0; e < elements && n < limit; ++e) {
    const std::uint64_t v = ElementBits(values[e]);
    if (mode == kBlockModeBits) {
      for (std::uint32_t j = 0; j < bits && n < limit; ++j)
        out[n++] = std::uint8_t(v >> j & 1);
    } else if (mode == kBlockModeBitPairs) {
      for (std::uint32_t j = 0; j < bits && n < limit; j += 2)
        out[n++] = std::uint8_t((v >> j & 1) + 2 * (v >> (j + 1) & 1));
    } else if (mode == kBlockModeBytes) {
      for (std::uint32_t j = 0; j < bits / 8 && n < limit; ++j)
        out[n++] = std::uint8_t(v >> (8 * j));
    }
  }
  return n;
}

// The second block: one byte per bit.
std::uint32_t UnpackBits(const double *values, std::uint32_t elements, std::uint32_t bits,
                         std::uint8_t *out, std::uint32_t limit) {
  return UnpackFirst(values, elements, bits, kBlockModeBits, out, limit);
}

} // namespace

bool DrvChannelsCreate(std::uint32_t count) {
  DrvChannelsRelease();
  if (count == 0)
    return true;
  ChannelTable = new (std::nothrow) BlockChannel[count];
  if (!ChannelTable)
    return false;
  ChannelCount = count;
  return true;
}

void DrvChannelsRelease() {
  delete[] ChannelTable;
  ChannelTable = nullptr;
  ChannelCount = 0;
}

std::int16_t DrvDefineBlockRead(std::uint32_t channel, VarDescriptor *var, std::uint16_t size,
                                std::uint32_t mode) {
  BlockChannel *c = Channel(channel);
  if (!c)
    return kResultNoChannel;
  if (!var)
    return kResultNullPointer;
  c->first = *var;
  c->mode = mode;
  c->firstSize = size;
  c->unit = mode == kBlockModeBitPairs ? 2 : mode == kBlockModeBytes ? 8 : 1;
  c->firstFailed = 0;
  c->secondFailed = 0;
  c->firstElements = ElementsFor(std::uint32_t{c->unit} * size, var->format);
  c->firstPadded = FormatGetBits(var->format) * c->firstElements;
  c->firstPack = 0;
  c->started = false;
  DecideCombined(*c);
  return 0;
}

std::int16_t DrvDefineBlockWrite(std::uint32_t channel, VarDescriptor *var, std::uint16_t size) {
  BlockChannel *c = Channel(channel);
  if (!c)
    return kResultNoChannel;
  if (!var)
    return kResultNullPointer;
  c->second = *var;
  c->secondSize = size;
  c->firstFailed = 0;
  c->secondFailed = 0;
  c->secondElements = ElementsFor(size, var->format);
  c->secondPadded = FormatGetBits(var->format) * c->secondElements;
  c->secondPack = 0;
  c->started = false;
  DecideCombined(*c);
  return 0;
}

std::int16_t DrvStartBlockTransfer(std::uint32_t channel) {
  BlockChannel *c = Channel(channel);
  if (!c || (!c->FirstDefined() && !c->SecondDefined()))
    return kResultNoChannel;
  const std::uint32_t firstCount = c->firstElements + (c->combined ? c->secondElements : 0);
  if ((c->FirstDefined() && firstCount > FormatMaxCount(c->first.format)) ||
      (c->SecondDefined() && !c->combined && c->secondElements > FormatMaxCount(c->second.format)))
    return kResultTooMany;
  if (c->FirstDefined()) {
    // Read from the lower of the two offsets; the defined offsets stay.
    const std::uint32_t offset = c->secondFirst ? c->second.offset : c->first.offset;
    c->firstPack = QueueBlockRead(c->first, offset, firstCount, kFirstBlockTag, channel);
    c->firstFailed = 0;
  }
  if (c->SecondDefined() && !c->combined) {
    c->secondPack =
        QueueBlockRead(c->second, c->second.offset, c->secondElements, kSecondBlockTag, channel);
    c->secondFailed = 0;
  }
  c->firstStatus = kNoStatus;
  c->secondStatus = kNoStatus;
  c->pollPhase = 0;
  c->started = true;
  c->served = false;
  return 0;
}

std::uint16_t DrvRestartBlockTransfer(std::uint32_t channel) {
  BlockChannel *c = Channel(channel);
  if (!c)
    return std::uint16_t(kResultNoChannel);
  if (!c->FirstDefined() && !c->SecondDefined())
    return 0;
  return std::uint16_t(DrvStartBlockTransfer(channel));
}

std::int16_t DrvPollBlockTransfer(std::uint32_t channel) {
  BlockChannel *c = Channel(channel);
  if (!c)
    return kResultNoChannel;
  if (!c->started)
    return kResultNotInUse;
  if (c->combined) {
    // A final answer is kept: the pack may be idle (timed out) by now.
    if (!c->served) {
      c->firstStatus = std::uint16_t(DrvGetRequestStatus(std::uint8_t(c->firstPack)));
      c->served = std::int16_t(c->firstStatus) != kResultQueued;
      c->firstFailed = std::int16_t(c->firstStatus) == kResultFailed;
    }
    return std::int16_t(c->firstStatus);
  }
  if (c->pollPhase == 0) {
    if (c->FirstDefined()) {
      c->firstStatus = std::uint16_t(DrvGetRequestStatus(std::uint8_t(c->firstPack)));
      if (std::int16_t(c->firstStatus) == kResultQueued)
        return kResultQueued;
    }
    c->pollPhase = 1;
  }
  if (c->pollPhase == 1) {
    if (c->SecondDefined()) {
      c->secondStatus = std::uint16_t(DrvGetRequestStatus(std::uint8_t(c->secondPack)));
      if (std::int16_t(c->secondStatus) == kResultQueued)
        return kResultQueued;
    }
    c->pollPhase = 2;
  }
  c->served = true;
  return FinalPollResult(*c);
}

std::int16_t DrvReadBlockData(std::uint32_t channel, std::uint8_t *buffer, std::uint32_t firstLimit,
                              std::uint32_t secondLimit) {
  BlockChannel *c = Channel(channel);
  if (!c)
    return kResultNoChannel;
  if (!buffer)
    return kResultNullPointer;
  if (!c->started)
    return kResultNotInUse;
  std::uint32_t written = 0;
  // Start refuses more elements than one request reads, so this holds them.
  double values[kMaxValuesPerRequest];
  if (c->FirstDefined() && c->firstStatus == 0) {
    const std::uint32_t count = c->firstElements + (c->combined ? c->secondElements : 0);
    for (double &value : values)
      value = 0;
    const std::int16_t fetched =
        DrvGetReadValues(std::uint8_t(c->firstPack), values, std::uint16_t(count));
    if (fetched < 0)
      return fetched;
    const std::uint32_t bits = FormatGetBits(c->first.format);
    if (c->combined) {
      // The values lie in memory order: the block at the lower address first.
      const double *firstPart = c->secondFirst ? values + c->secondElements : values;
      const double *secondPart = c->secondFirst ? values : values + c->firstElements;
      written += UnpackFirst(firstPart, c->firstElements, bits, c->mode, buffer, firstLimit);
      written += UnpackBits(secondPart, c->secondElements, bits, buffer + firstLimit, secondLimit);
    } else {
      written += UnpackFirst(values, c->firstElements, bits, c->mode, buffer, firstLimit);
    }
  }
  if (c->SecondDefined() && !c->combined && c->secondStatus == 0) {
    for (double &value : values)
      value = 0;
    const std::int16_t fetched =
        DrvGetReadValues(std::uint8_t(c->secondPack), values, std::uint16_t(c->secondElements));
    if (fetched < 0)
      return fetched;
    written += UnpackBits(values, c->secondElements, FormatGetBits(c->second.format),
                          buffer + written, secondLimit);
  }
  // The cycle is over once its served packs are fetched: they are idle now
  // and may carry other requests from here on.
  if (c->served)
    c->started = false;
  return std::int16_t(written);
}

std::int16_t DrvGetBlockWriteResult(std::uint32_t channel, double *values, std::uint16_t max) {
  if (!values)
    return kResultNullPointer;
  BlockChannel *c = Channel(channel);
  if (!c)
    return kResultNoChannel;
  if (c->combined && (c->started || c->firstFailed)) {
    const std::int16_t result = DrvGetErrorValues(std::uint8_t(c->firstPack), values, max);
    if (result >= 0)
      c->firstFailed = 0;
    return result;
  }
  if (!c->firstFailed && !c->secondFailed)
    return kResultNoChannel;
  std::int16_t result = 0;
  if (c->firstFailed) {
    result = DrvGetErrorValues(std::uint8_t(c->firstPack), values, max);
    c->firstFailed = 0;
  }
  if (c->secondFailed) {
    result = DrvGetErrorValues(std::uint8_t(c->secondPack), values, max);
    c->secondFailed = 0;
  }
  return result;
}

std::int16_t DrvCompleteBlockTransfer(std::uint32_t channel) {
  const std::int16_t polled = DrvPollBlockTransfer(channel);
  if (polled != 0)
    return polled;
  std::uint8_t scratch[2 * kCompleteScratchLimit];
  const std::int16_t read =
      DrvReadBlockData(channel, scratch, kCompleteScratchLimit, kCompleteScratchLimit);
  return read < 0 ? read : 0;
}
