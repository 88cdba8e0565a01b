// Symbol files (DOWNLOAD.SDB, BOOT.SDB): parsed, and looked up by name when
// they parse.
#include "plclink/online/symbols/symbol_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  SymbolSet set;
  SymbolFileParse(data, std::uint32_t(size), &set);
  return 0;
}
