#pragma once
// The symbol table's state, shared by its lookups (symbol_table.cpp) and its
// loading (symbol_table_load.cpp), which tests replace by probes.

#include <memory>

#include "plclink/online/symbols/symbol_file.h"

// Installs a loaded set (null: the table is empty).
void SymbolTableReplace(std::unique_ptr<SymbolSet> set);
