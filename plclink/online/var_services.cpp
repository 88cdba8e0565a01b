// The dispatcher's entry for the variable services: the monitoring list
// (20, 21, 5), one-time writes (6), forcing (32, 33) and reads and writes
// by address descriptors (46, 70, 60, 71).
#include "plclink/online/links/online_buffers.h"
#include "plclink/online/online_services.h"
#include "plclink/online/variables/var_descriptor_services.h"
#include "plclink/online/variables/var_lists.h"

std::uint32_t VarServiceDispatch(std::uint8_t code, std::uint32_t length) {
  // Every list begins behind the code byte.
  const std::uint8_t *list = RequestBuffer + 1;
  // Without the test, a length of 0 would wrap to 0xFFFFFFFF and the list would seem to have no
  // end.
  const std::uint32_t listLength = length ? length - 1 : 0;
  switch (code) {
  case 5:
    return MonitorListDefined ? VarListRead(AnswerBuffer) : AnswerStatus(kStatusNotDefined);
  case 6: {
    VarWrite writes[kWriteListEntriesMax];
    // The resolved entries point into RequestBuffer for their values, so they are written before
    // the request can be replaced. A malformed list is refused before anything is written.
    const int count = VarListResolve(list, listLength, writes);
    if (count < 0)
      return AnswerStatus(kStatusRefused);
    return AnswerStatus(VarListWrite(writes, count) ? kStatusOk : kStatusBadAddress);
  }
  case 20:
    return AnswerStatus(MonitorListDefine(list, listLength));
  case 21:
    // Clearing the flag is enough: service 5 then answers kStatusNotDefined.
    MonitorListDefined = 0;
    return AnswerStatus(kStatusOk);
  case 32:
    return AnswerStatus(ForceListSet(list, listLength));
  case 33:
    // The stored list stays; ForceListsApply skips it while the flag is 0.
    ForceActive = 0;
    return AnswerStatus(kStatusOk);
  case 46:
  case 70:
    // The descriptor services take the request from its code byte on, with the full length, unlike
    // the list services above.
    return ReadVarsByDescriptor(AnswerBuffer, RequestBuffer, length, code, kOnlineBufferSize);
  case 60:
  case 71: {
    std::uint16_t status;
    WriteVarsByDescriptor(&status, RequestBuffer, length, code);
    return AnswerStatus(status);
  }
  default:
    return AnswerStatus(kStatusOk);
  }
}
