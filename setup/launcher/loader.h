#pragma once
// The program loader: setup names the next program in the start record,
// fetches the start program whole to its fixed address and ends its process;
// the process-exit hook then checks that image (a 32-bit PE file laid out in
// memory as on disk), moves its sections to their virtual addresses (no base
// relocations: an image is only run at its own image base), switches the
// kernel's services off and jumps to the image's entry point on the image's
// own stack. Diagnostics go through the kernel's message channel, gated by
// the message level "LoaderExampleMessageLevel" (errors from 1, progress
// from 10).
//
// Everything the loader reads of an image is checked against the fetched file
// and the load area before anything is written.

#include <cstdint>

#include "host/kernel/system_info.h"
#include "host/kernel/win_types.h"

// The start program's load address and the memory kept free for it.
constexpr std::uint32_t kLoadAddress = 0x100000;
constexpr std::uint32_t kLoadAreaBytes = 0x200000;

// Writes the start record .\start.arg; texts are cut to 99 characters.
void SetProgram(const char *program, const char *arguments);
// Fetches the file at path (a DOS path) whole to address, the start of the
// load area, and remembers it for RunProgram.
void LoadProgram(void *address, const char *path);
// Enters the fetched program when it passes its checks (never returns then);
// returns when nothing was fetched or the image was refused.
void RunProgram();

extern "C" {
// The kernel's memory hook: region 0 is conventional memory, region 1 the
// extended memory above the load area.
int EtsCustomGetMemPool(int index, void **base, DWORD *bytes);
// Masks the interrupt controllers, switches to the stack at stackTop (pushing
// that value), resets the FPU, clears the registers and jumps to entry.
[[noreturn]] void CallEntryFunc(std::uint32_t entry, std::uint32_t stackTop);
}

namespace setup::loader {

// The message level read by LoadProgram (0xFFFFFFFF before).
std::uint32_t MessageLevel();

// The steps of RunProgram, for tests. The image lies at image with size
// bytes of the fetched file; the load area is kLoadAreaBytes from image.
bool ProcessImage(std::uint8_t *image, std::uint32_t size);

// What TransferControl takes from a processed image.
struct EntryPoint {
  std::uint32_t entry;
  std::uint32_t stackTop;
};
// Valid after ProcessImage succeeded on that image.
EntryPoint ImageEntryPoint();

// The heap region index of EtsCustomGetMemPool for a board described by info.
int PoolRegion(const EtsKernelInfo &info, int index, void **base, DWORD *bytes);

// Clears the kernel's service entries of the public information record.
void ShutdownKernel();
// The first step of CallEntryFunc: every interrupt line masked but the
// cascade of the master controller.
void MaskInterruptControllers();

// Makes allocation number index (0 = the next) of the buffered move fail
// (tests; -1: none).
void SetFailingAllocation(int index);

// Forgets the fetched image and the message level (tests).
void Reset();

} // namespace setup::loader
