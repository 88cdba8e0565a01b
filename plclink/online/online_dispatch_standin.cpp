// The online service dispatcher is not built yet. Until it is, every request
// is answered as a service without an implementation is: the status word 0.
#include "plclink/online/block_link.h"
#include "plclink/online/online_buffers.h"
#include "plclink/online/online_dispatch.h"
#include "plclink/online/wire_bytes.h"

std::uint32_t OnlineServiceDispatch(std::uint32_t) {
  WirePut16(AnswerBuffer, 0);
  AnswerPending = 1;
  return 2;
}

void OnlineLogout() {
  AnswerPending = 0;
  BlockLinkReset(0);
}
