// Link B's receiver fed a byte stream from a routed client: 24-byte headers,
// data blocks with or without their checksum, acknowledge frames and
// downloads cut anywhere, reaching the real dispatcher (the file services
// among its requests). The input arrives in reads of at most 2^n bytes, n
// from its first byte, with the clock moving between them; what the link
// sends is dropped (fuzz_links.cpp). Input: u8 read size, then the stream.
#include "host/kernel/clock.h"
#include "plclink/online/links/route_link.h"
#include "plclink/online/links/route_link_state.h"
#include "tests/fuzz/fuzz_bytes.h"
#include "tests/fuzz/fuzz_links.h"
#include "tests/fuzz/fuzz_plc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzPlcReset();
  LinkB = RouteLinkState{};
  RouteLinkReset(0);
  FuzzBytes in(data, size);
  const std::uint32_t readSize = 1u << (in.U8() % 12);
  const std::vector<std::uint8_t> stream = in.Rest();
  FuzzLinkStream(stream.data(), stream.size(), readSize);
  for (std::size_t polls = stream.size() + 8; polls > 0; --polls) {
    RouteLinkPoll();
    host::ClockAdvance(1);
  }
  RouteLinkEnd();
  return 0;
}
