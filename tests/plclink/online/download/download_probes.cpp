// The symbol table, replaced by a probe that records the files it is asked
// to load.
#include <string>
#include <vector>

#include "plclink/kernel/kernel_peers.h"

std::vector<std::string> symbolLoads;

void SymbolTableClear() {}
void SymbolTableUnload() {}
std::uint8_t SymbolTableLoad(const char *fileName) {
  symbolLoads.push_back(fileName);
  return 0;
}
