#pragma once
// The 32-bit sum of bytes that the links' checksums and the commit of a boot
// project are made of.

#include <cstddef>
#include <cstdint>

namespace plcclient {

std::uint32_t ByteSum(const std::uint8_t *bytes, std::size_t count);

} // namespace plcclient
