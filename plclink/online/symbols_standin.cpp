// The symbol table is not built yet: there is nothing to clear.
#include "plclink/kernel/kernel_peers.h"

void SymbolTableClear() {}
void SymbolTableUnload() {}
