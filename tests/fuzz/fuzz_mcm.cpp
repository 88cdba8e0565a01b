#include "tests/fuzz/fuzz_mcm.h"

#include "host/kernel/clock.h"
#include "plclink/fieldio/canopen_master/can_access.h"
#include "plclink/fieldio/canopen_master/mcm_block.h"
#include "plclink/fieldio/canopen_master/mcm_messages.h"
#include "plclink/fieldio/canopen_master/mcm_protocol.h"
#include "plclink/kernel/fb_framework.h"
#include "plclink/kernel/fb_internal.h"
#include "plclink/kernel/fb_message.h"
#include "plclink/kernel/fb_object.h"
#include "plclink/kernel/plc_block_record.h"

namespace {

// Static because the framework is given the addresses of these buffers, which must stay valid
// after FuzzMcmStart returns.
PlcExchangeBuffer upload, download;
std::uint8_t pdoBytes[4][8];
FbInstance mailbox;

void Command(const FuzzMcm &m, std::uint16_t code, std::uint16_t a, std::uint16_t b,
             std::uint32_t c, std::uint32_t d) {
  FbMessage message{};
  message.code = code;
  message.a = a;
  message.b = b;
  message.c = c;
  message.d = d;
  McmCommand(m.instance, m.table, &message);
}

} // namespace

bool FuzzMcmStart(FuzzMcm *m) {
  // Manual time: no tick runs the framework behind the target's back, and
  // every input sees the same time.
  host::ClockSetManual(true);
  if (FbSystemCreate(32, "fuzz", 100, 10, 40, 0, 0) != kFbDone)
    return false;
  std::uint16_t type = 0, handle = 0;
  FbTypeRegister("FB MCM", 213, McmBlockCreate, McmBlockStart, McmBlockCycle, McmBlockDestroy,
                 &type);
  FbInstanceCreate(type, "MCM", kMcmInstanceType, &handle);
  // The lookup by type decides whether the block was made. On failure the framework is destroyed
  // here, since the targets return without calling FuzzMcmStop.
  if (FbInstanceFind(kMcmInstanceType, nullptr, nullptr, &m->instance) != kFbDone) {
    FbSystemDestroy();
    return false;
  }
  McmBlockStart(FbSystemCurrent(), m->instance);
  m->table = McmLines;
  m->line = &McmLines->lines[0];
  // Set ahead of the commands, so that McmBusInstall already meets a line without a controller.
  m->line->kind = kCanNoController;
  FbMailboxInit(&mailbox);
  const std::uint32_t box = FbAddressOf(&mailbox);

  upload = PlcExchangeBuffer{kPlcExchangeCapacity, 200, 0, {}};
  download = PlcExchangeBuffer{kPlcExchangeCapacity, 0, 0, {}};
  FbObjectAdd(kPlcObjectUpload, sizeof upload, FbAddressOf(&upload), nullptr);
  FbObjectAdd(kPlcObjectDownload, sizeof download, FbAddressOf(&download), nullptr);
  std::uint16_t pdo[4] = {};
  // Objects 24201 to 24204 each cover one 8-byte row of pdoBytes; their handles land in pdo, which
  // the PDO set-up commands below pass on.
  for (int i = 0; i < 4; ++i)
    FbObjectAdd(static_cast<std::uint16_t>(24201 + i), 8, FbAddressOf(pdoBytes[i]), &pdo[i]);

  Command(*m, McmBusInstall, 0, 0, 100, 0);
  Command(*m, McmSetReplyMailbox, 0, 0, 0, box);
  Command(*m, McmPlcParams, 0x590D, 0x590D, 0x3141, 0);
  Command(*m, McmPlcObjects, kPlcObjectUpload, kPlcObjectDownload, 0, box);
  Command(*m, McmNodeInstall, 0, 1, 50u << 16, box);
  // The shift binds tighter than the bitwise or: 50 sits in the upper half and device 2's kind, 1,
  // in the lower.
  Command(*m, McmNodeInstall, 0, 2, 50u << 16 | 1, box);
  Command(*m, McmNodeInstall, 0, 127, 0, box);
  Command(*m, McmNodePdoSetup1, 0x100, 0, pdo[0], pdo[1]);
  Command(*m, McmNodePdoSetup1, 0x200, 0, pdo[2], pdo[3]);
  Command(*m, McmErrProtInit, 0x100, 0x8000 | 3, 100, box);
  Command(*m, McmErrProtInit, 0x200, 0, 100, box);
  Command(*m, McmErrProtInit, 0, 0, 100, box);
  return true;
}

void FuzzMcmStop() {
  FbMailboxRelease(&mailbox);
  FbSystemDestroy();
}
