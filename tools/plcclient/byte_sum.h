#pragma once
// The 32-bit sum of bytes that the links' checksums and the commit of a boot
// project are made of.

#include <cstddef>
#include <cstdint>

namespace plcclient {

// Four bytes at a time, each pair of bytes in one 16-bit lane of a word:
// under the emulator a byte loop over a 128 KiB block costs as much as the
// block's exchange.
std::uint32_t ByteSum(const std::uint8_t *bytes, std::size_t count);

} // namespace plcclient
