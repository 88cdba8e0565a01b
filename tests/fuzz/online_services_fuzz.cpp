// The online service dispatcher: a session of requests of any code and
// length on link A, logged in first unless the input's first byte is odd.
// Each request is led by its u16 length. Code downloads have a target of
// their own (download_fuzz.cpp) and are passed over here.
#include "plclink/online/links/online_buffers.h"
#include "tests/fuzz/fuzz_bytes.h"
#include "tests/fuzz/fuzz_plc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzPlcReset();
  FuzzBytes in(data, size);
  if ((in.U8() & 1) == 0)
    FuzzLogin();
  for (int n = 0; n < 16 && !in.Empty(); ++n) {
    const std::vector<std::uint8_t> request = in.Chunk();
    if (!request.empty() && !OnlineRequestStreamed(request[0]))
      FuzzServe(request);
  }
  return 0;
}
