// The start program's image (a PE file) as setup's loader checks and moves
// it in its load area before the hand-over.
#include <cstring>

#include "host/hw/memory_window.h"
#include "setup/launcher/loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static host::PhysicalWindow window = host::PhysicalWindow::Map(
      kLoadAddress, kLoadAreaBytes, host::PhysicalWindow::kReadWriteExecute);
  if (!window.Mapped())
    __builtin_trap();
  if (size > kLoadAreaBytes)
    return 0;
  auto *area = reinterpret_cast<std::uint8_t *>(std::uintptr_t(kLoadAddress));
  std::memset(area, 0xCC, kLoadAreaBytes);
  std::memcpy(area, data, size);
  setup::loader::Reset();
  setup::loader::ProcessImage(area, std::uint32_t(size));
  return 0;
}
