#pragma once
// Copies into and out of the fixed physical windows. Under the user-mode
// emulator the address sanitizer's shadow of addresses from 0xC0000000 up
// overlaps the emulator's own mappings, so instrumented code (and the
// sanitizer's memcpy) would report false errors there; these copies are
// neither instrumented nor intercepted.

#include <cstddef>

namespace host {

__attribute__((no_sanitize("address"))) inline void UncheckedCopy(void *to, const void *from,
                                                                  std::size_t size) {
  auto *d = static_cast<volatile unsigned char *>(to);
  auto *s = static_cast<const volatile unsigned char *>(from);
  for (std::size_t i = 0; i < size; ++i)
    d[i] = s[i];
}

} // namespace host
