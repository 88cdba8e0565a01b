/*
 * Gives each thread its own block, starting with an empty exception chain.
 */
#include "host/kernel/thread_information.h"

extern "C" EtsThreadInformationBlock *EtsGetThreadInformationBlock(void) {
  thread_local EtsThreadInformationBlock block{0xFFFFFFFFu, {}, 0};
  return &block;
}
