// A panel process that uses the non-volatile window:
//   nvram_child write <offset> <text>   writes text, says "written", waits to be killed
//   nvram_child read <offset> <count>   prints the window's address and count bytes
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "host/hw/nvram.h"

int main(int argc, char **argv) {
  if (argc != 4)
    return 2;
  std::uint32_t base = host::NvAddress();
  if (base == 0)
    return 3;
  std::uint32_t at = base + static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 0));
  if (std::strcmp(argv[1], "write") == 0) {
    std::size_t n = std::strlen(argv[3]);
    if (host::NvWrite(at, argv[3], n) != n)
      return 4;
    std::printf("written\n");
    std::fflush(stdout);
    for (;;)
      pause();
  }
  std::string text(std::strtoul(argv[3], nullptr, 0), '\0');
  if (!host::NvRead(at, text.data(), text.size()))
    return 5;
  std::printf("%#x %s\n", base, text.c_str());
  return 0;
}
