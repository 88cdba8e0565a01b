/*
 * Hands out zeroed pieces of one fixed buffer from front to back; space comes back only all at
 * once, through Reset.
 */
#include "plclink/fieldio/io_config/commconf_pool.h"

#include <cstring>

bool CommConfPool::Reserve(std::uint64_t count, void *&out) {
  attempted_ = true;
  out = nullptr;
  if (count == 0)
    return true;
  const std::uint64_t rounded = (count + 3) & ~std::uint64_t{3};
  // Comparing with the space left avoids a sum that could overflow. A request for 13 bytes needs
  // 16 free.
  if (rounded > kSize - fill_)
    return false;
  out = bytes_ + fill_;
  std::memset(out, 0, static_cast<std::size_t>(rounded));
  fill_ += static_cast<std::uint32_t>(rounded);
  return true;
}

void CommConfPool::Reset() {
  fill_ = 0;
  attempted_ = false;
}
