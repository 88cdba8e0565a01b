// Link A's receiver fed a byte stream from the programming system: frames of
// requests and downloads cut anywhere, reaching the real dispatcher. The
// transport is this file's: the input arrives in reads of the sizes its
// first bytes give, with the clock moving between them; what the link sends
// is dropped. Input: u8 read-size seed, then the stream.
#include <algorithm>
#include <cstring>

#include "host/kernel/clock.h"
#include "plclink/online/block_link.h"
#include "plclink/online/block_link_state.h"
#include "plclink/online/link_transport.h"
#include "tests/fuzz/fuzz_bytes.h"
#include "tests/fuzz/fuzz_plc.h"

namespace {

const std::uint8_t *streamAt = nullptr;
std::size_t streamLeft = 0;
std::uint32_t readSize = 1;

} // namespace

void LinkTransportOpen(std::uint8_t, std::uint32_t) {}
void LinkTransportClose() {}
std::uint32_t LinkRead(std::uint8_t *buffer, std::uint32_t room) {
  const std::uint32_t count = std::uint32_t(std::min<std::size_t>({room, readSize, streamLeft}));
  if (count == 0)
    return 0;
  std::memcpy(buffer, streamAt, count);
  streamAt += count;
  streamLeft -= count;
  return count;
}
void LinkWrite(const std::uint8_t *, std::uint32_t) {}
void LinkFlush() {}
void LinkTcpRestart() {}
std::uint32_t LinkConnectionNumber() {
  return 0;
}
void LinkIdleHook() {}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzPlcReset();
  // All of the link, not only what a reset by the programming system
  // forgets: a download's streaming flag, its offset and target, the answer
  // in progress would otherwise carry over into the next input.
  LinkA = BlockLinkState{};
  BlockLinkReset(0);
  FuzzBytes in(data, size);
  const std::uint8_t seed = in.U8();
  readSize = seed == 0 ? 1 : seed;
  const std::vector<std::uint8_t> stream = in.Rest();
  streamAt = stream.data();
  streamLeft = stream.size();
  // A few polls more than the bytes need, so that answers go out too.
  for (std::size_t polls = stream.size() + 8; polls > 0; --polls) {
    BlockLinkPoll();
    host::ClockAdvance(1);
  }
  BlockLinkReset(0);
  return 0;
}
