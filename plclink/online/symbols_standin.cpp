// The symbol table is not built yet: there is nothing to clear, and a load
// only keeps the file's name.
#include <cstring>

#include "plclink/kernel/kernel_peers.h"

namespace {

char lastLoaded[256];

} // namespace

void SymbolTableClear() {}
void SymbolTableUnload() {}
void SymbolTableLoad(const char *fileName) {
  std::strncpy(lastLoaded, fileName ? fileName : "", sizeof lastLoaded - 1);
}
