// Bytes from the PPP device's serial line: frames collected in HDLC-like
// framing under the async control character map the first four bytes give.
#include "host/net/ppp_hdlc.h"
#include "tests/fuzz/fuzz_bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzBytes in(data, size);
  const std::uint32_t accm = in.U32();
  host::net::PppReceiver receiver;
  while (!in.Empty())
    if (receiver.Take(in.U8(), accm) && receiver.Last().info.size() > host::net::kPppMaxInfo)
      __builtin_trap();
  return 0;
}
