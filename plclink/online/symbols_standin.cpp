// The symbol table is not built yet: there is nothing to clear, and no file
// is read.
#include "plclink/kernel/kernel_peers.h"

void SymbolTableClear() {}
void SymbolTableUnload() {}
void SymbolTableLoad(const char *) {}
