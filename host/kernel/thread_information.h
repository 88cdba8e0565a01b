#pragma once
// The thread information block. On the panel every thread finds it behind
// FS: the head of its exception-handler chain at offset 0 and its
// thread-local-storage pointer at 0x2C. Linux offers no such block, so the
// host keeps one record per thread for the code that writes those fields.

#include <cstddef>

#include "host/kernel/win_types.h"

struct EtsThreadInformationBlock {
  DWORD ExceptionList; // head of the exception-handler chain; 0xFFFFFFFF: end of chain
  DWORD Reserved[10];
  DWORD TlsPointer; // thread-local storage
};
static_assert(offsetof(EtsThreadInformationBlock, TlsPointer) == 0x2C, "panel layout");
static_assert(sizeof(EtsThreadInformationBlock) == 0x30, "panel layout");

extern "C" {
// The calling thread's block.
EtsThreadInformationBlock *EtsGetThreadInformationBlock(void);
}
