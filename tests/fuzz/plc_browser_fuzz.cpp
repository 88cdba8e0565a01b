// The PLC browser's command lines, the trace definition and the browser's
// number reader, on a kernel without a program. The first byte chooses.
#include <cstring>
#include <string>

#include "plclink/online/browser/browser_numbers.h"
#include "plclink/online/browser/plc_browser.h"
#include "plclink/online/links/online_buffers.h"
#include "plclink/online/trace/trace.h"
#include "tests/fuzz/fuzz_bytes.h"
#include "tests/fuzz/fuzz_plc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzPlcReset();
  FuzzBytes in(data, size);
  const std::uint8_t choice = in.U8();
  const std::vector<std::uint8_t> rest = in.Rest();
  switch (choice % 3) {
  case 0: {
    // A browser request may be followed by its continuation requests.
    const std::uint32_t length = std::uint32_t(rest.size());
    if (PlcBrowserCommand(AnswerBuffer, FuzzRequest(rest), length) > kOnlineBufferSize)
      __builtin_trap();
    FuzzRequestDone();
    break;
  }
  case 1:
    TraceDefine(FuzzRequest(rest), std::uint32_t(rest.size()));
    FuzzRequestDone();
    break;
  default: {
    const std::string text(rest.begin(), rest.end());
    std::uint32_t position = 0;
    PlcBrowserParseNumber(text.c_str(), &position);
    if (position > text.size())
      __builtin_trap();
    break;
  }
  }
  return 0;
}
