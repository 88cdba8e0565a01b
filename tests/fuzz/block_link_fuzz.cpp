// Link A's receiver fed a byte stream from the programming system: frames of
// requests and downloads cut anywhere, reaching the real dispatcher. The
// input arrives in reads of the size its first byte gives, with the clock
// moving between them; what the link sends is dropped (fuzz_links.cpp).
// Input: u8 read size, then the stream.
#include "host/kernel/clock.h"
#include "plclink/online/links/block_link.h"
#include "plclink/online/links/block_link_state.h"
#include "tests/fuzz/fuzz_bytes.h"
#include "tests/fuzz/fuzz_links.h"
#include "tests/fuzz/fuzz_plc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzPlcReset();
  // All of the link, not only what a reset by the programming system
  // forgets: a download's streaming flag, its offset and target, the answer
  // in progress would otherwise carry over into the next input.
  LinkA = BlockLinkState{};
  BlockLinkReset(0);
  FuzzBytes in(data, size);
  const std::uint8_t readSize = in.U8();
  const std::vector<std::uint8_t> stream = in.Rest();
  FuzzLinkStream(stream.data(), stream.size(), readSize);
  // A few polls more than the bytes need, so that answers go out too.
  for (std::size_t polls = stream.size() + 8; polls > 0; --polls) {
    BlockLinkPoll();
    host::ClockAdvance(1);
  }
  BlockLinkReset(0);
  return 0;
}
