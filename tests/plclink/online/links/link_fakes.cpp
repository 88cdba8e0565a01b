/*
 * Answers the link code's calls to the kernel and the dispatcher out of two global records, Kernel
 * and Dispatcher. A test sets the inputs there first, such as the memory budget or the answer,
 * lets the link run, and then reads what the calls left behind. Logouts and silences also act back
 * on the link by resetting it, so the link code is re-entered from here.
 */
#include "link_fakes.h"

#include <algorithm>

#include "host/kernel/clock.h"
#include "host/kernel/console.h"
#include "plclink/kernel/kernel_peers.h"
#include "plclink/kernel/plc_state.h"
#include "plclink/online/link_kernel.h"
#include "plclink/online/links/block_link.h"
#include "plclink/online/links/online_buffers.h"
#include "plclink/online/links/route_link.h"
#include "plclink/online/online_dispatch.h"

KernelFake Kernel;
DispatcherFake Dispatcher;

std::uint32_t GetTime() {
  return GetTickCount();
}
void ConsolePrint(const char *text) {
  host::ConsoleWrite(text);
}
void PlcSetLastError(std::uint32_t id, const char *) {
  Kernel.lastError = id;
}
std::uint32_t CodeStateGet() {
  return Kernel.codeState;
}
void CodeStateSetNoProgram() {
  Kernel.codeState = 0xABCDEF01;
  ++Kernel.programsDiscarded;
}
// The address holds only until the next CodeMemResize or CodeAreasSwap, which may free the bytes
// or hand them to the other memory.
std::uintptr_t CodeMemBase() {
  return reinterpret_cast<std::uintptr_t>(Kernel.memory[0].data());
}
std::uintptr_t BackupMemBase() {
  return reinterpret_cast<std::uintptr_t>(Kernel.memory[1].data());
}
std::uint32_t CodeMemSize(std::uint8_t which) {
  return which < 2 ? std::uint32_t(Kernel.memory[which].size()) : 0;
}
// 0 or 1 picks one memory, 2 both, with size meant for each. The old bytes go before the budget is
// checked, so a failed call leaves the chosen memories empty.
int CodeMemResize(std::uint8_t which, std::uint32_t size) {
  if (which > 2)
    return 0;
  for (int m = 0; m < 2; ++m)
    if (which == 2 || which == m)
      Kernel.memory[m].clear();
  std::uint64_t used = Kernel.memory[0].size() + Kernel.memory[1].size();
  // 64 bits keep a doubled size from wrapping past the budget check.
  std::uint64_t wanted = std::uint64_t(size) * (which == 2 ? 2 : 1);
  if (used + wanted > Kernel.budget)
    return 0;
  for (int m = 0; m < 2; ++m)
    if (which == 2 || which == m)
      Kernel.memory[m].assign(size, 0);
  return 1;
}
void CodeAreasSwap() {
  std::swap(Kernel.memory[0], Kernel.memory[1]);
}
bool CodeBackupCopyEnabled() {
  return false;
}
bool TargetCodeMayGrow() {
  return Kernel.mayGrow;
}
std::uint8_t DownloadKindLast() {
  return Kernel.downloadKind;
}
int TargetNotify(std::uint32_t, std::uint32_t) {
  return 0;
}
void PlcSetState(std::uint8_t state) {
  Kernel.states.push_back(state);
}
void ProgramDiscard() {
  PlcSetState(kPlcStop);
  CodeStateSetNoProgram();
}

void OnlineSessionEnd(OnlineLink) {}

std::uint32_t OnlineServiceDispatch(std::uint32_t requestLength) {
  // A streamed download's length counts its code, not the request buffer.
  Dispatcher.lengths.push_back(requestLength);
  // The length may exceed the buffer, so only the bytes the buffer can hold are kept.
  Dispatcher.requests.emplace_back(RequestBuffer,
                                   RequestBuffer + std::min(requestLength, kOnlineBufferSize));
  std::copy(Dispatcher.answer.begin(), Dispatcher.answer.end(), AnswerBuffer);
  AnswerPending = 1;
  return std::uint32_t(Dispatcher.answer.size());
}

void OnlineLogout() {
  ++Dispatcher.logouts;
  AnswerPending = 0;
  BlockLinkReset(0);
}

void OnlineLinkSilent(OnlineLink link) {
  ++Dispatcher.logouts;
  ++Dispatcher.silences[link];
  // Only this link's own pending answer is dropped; one that waits for the other link stays.
  if (AnswerPending == link)
    AnswerPending = 0;
  if (link == kLinkA)
    BlockLinkReset(0);
  else
    RouteLinkEnd();
}
