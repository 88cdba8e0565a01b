// The CANopen master's commands: each one's effect on the line table, its
// answer and its event-log entry, the edge cases of node installation, bus
// installation and running, held lines, bus load, and the codes the master
// ignores.
#include <gtest/gtest.h>

#include <cstring>

#include "plclink/fieldio/canopen_master/can_identifiers.h"
#include "plclink/fieldio/canopen_master/mcm_support.h"
#include "plclink/kernel/fb_internal.h"
#include "plclink/kernel/fb_object.h"
#include "tests/plclink/fieldio/canopen_master/mcm_command_fixture.h"

namespace {

// Event codes the tests expect beside the reason number: 24000 on refused install, define and
// setup commands, 24001 on refused NMT, SDO, PDO and SYNC commands and on the load limit.
constexpr std::uint16_t kConfig = 24000, kCommand = 24001;

TEST_F(McmCommandTest, NodeInstallTakesRecordsReusesThemAndAnswers) {
  Post(McmBusInstall, 0, 0, 1000);
  EXPECT_EQ(Install(5, 0, 300), 1);
  EXPECT_EQ(Install(6), 2);
  const CanNodeRecord &n5 = Line(0).nodes[1];
  EXPECT_EQ(n5.nodeId, 5);
  EXPECT_EQ(n5.sdoTimeout, 300);
  EXPECT_EQ(n5.nmtState, 127);
  EXPECT_EQ(n5.identifiers[kIdSdoTransmit], 0x605);
  EXPECT_EQ(n5.identifiers[kIdPdo2Receive], 0x286);
  // Three counts the own node in record 0 beside the two devices. The load counts the devices
  // alone: 2 x 125 = 250.
  EXPECT_EQ(Line(0).installedCount, 3);
  EXPECT_EQ(Line(0).busLoadSum, 250u);
  EXPECT_EQ(Line(0).highestRecord, 2);
  EXPECT_EQ(Line(0).idTable[0x585], 0x8F);

  // The same id again reuses its record, keeping load and count.
  Line(0).nodes[1].nmtState = 5;
  EXPECT_EQ(Install(5, 10), 1);
  // The 5 written by hand above must be gone: a reinstall resets the node state although it leaves
  // load and count alone.
  EXPECT_EQ(Line(0).nodes[1].nmtState, 127);
  EXPECT_EQ(Line(0).nodes[1].identifiers[kIdPdo4Transmit], 0x505);
  EXPECT_EQ(Line(0).busLoadSum, 250u);
  EXPECT_EQ(Line(0).installedCount, 3);
  // A free record before it takes the id a second time.
  Post(McmNodeUninstall, 0x100);
  // In 0x100 the low byte is the line (0) and the next bits the record (1). Freeing it takes one
  // node's 125 off the load.
  EXPECT_EQ(Line(0).installedCount, 2);
  EXPECT_EQ(Line(0).busLoadSum, 125u);
  // The search ends at the first record that is free or already holds the id. Record 1 is free and
  // comes before record 2, so id 6 now sits in both and counts twice.
  EXPECT_EQ(Install(6), 1);
  EXPECT_EQ(Line(0).installedCount, 3);

  // The own node's id reaches record 0: kind and identifiers only.
  EXPECT_EQ(Install(32, 10), 0);
  EXPECT_EQ(Line(0).nodes[0].nodeId, 32);
  EXPECT_EQ(Line(0).nodes[0].deviceKind, 10);
  EXPECT_EQ(Line(0).nodes[0].identifiers[kIdPdo1Receive], 0x220);
  EXPECT_EQ(Line(0).installedCount, 3);
  EXPECT_TRUE(Events().empty());

  // Ids 0 and above 127 install nothing.
  for (std::uint16_t id : {0, 128, 255}) {
    Post(McmNodeInstall, 0, id, 0, Mailbox());
    // Record 127 in the answer does not by itself mean failure, since a device can really have it.
    // The 0 in b is what marks the refusal, and Install() turns it into -1.
    EXPECT_EQ(Answers(), (std::vector<McmAnswer>{{McmNodeInstallDone, 127 << 8, 0, 0, 0}})) << id;
    // The refused id is the entry's word. Events() empties the log, so each pass sees its own
    // entry only.
    EXPECT_EQ(Events(), (std::vector<McmEvent>{{kConfig, 0, id, 7}})) << id;
  }
  EXPECT_EQ(Line(0).installedCount, 3);
}

TEST_F(McmCommandTest, NoFreeRecordAndTheLoadLimit) {
  Post(McmBusInstall, 1, 0, 50); // 1 Mbit/s: 125 µs per node
  for (int id = 1; id <= 127; ++id) {
    if (id == 32)
      continue;
    // Without id 32, the own node's, 126 devices fill records 1 to 126 and leave 127 free for the
    // steps below. No mailbox is given, so no answers pile up.
    Post(McmNodeInstall, 1, std::uint16_t(id));
  }
  EXPECT_EQ(Line(1).installedCount, 127);
  EXPECT_EQ(Line(1).highestRecord, 126);
  // From the 100th device on the load (sum / 250) reaches the period.
  std::vector<McmEvent> events = Events();
  // Devices 100 to 126 each log one entry, which makes 27. The limit only reports: all 126 are
  // installed.
  ASSERT_EQ(events.size(), 27u);
  // The word is the load itself: 100 x 125 / 250 = 50, equal to the period. The last entry has 126
  // x 125 / 250 = 63.
  EXPECT_EQ(events[0], (McmEvent{kCommand, 1, 50, 12}));
  EXPECT_EQ(events.back(), (McmEvent{kCommand, 1, 63, 12}));
  // Ids used twice fill the last record and leave id 3 without one.
  Post(McmNodeUninstall, 1 | 1 << 8);
  Post(McmNodeInstall, 1, 2); // the free record 1 comes first
  Post(McmNodeInstall, 1, 1); // record 127
  Post(McmNodeUninstall, 1 | 3 << 8);
  // Id 7 already has record 7, but the freed record 3 is met first. That fills the line, and no
  // record holds id 3 any more, so the next install must fail.
  Post(McmNodeInstall, 1, 7); // record 3
  Post(McmNodeInstall, 1, 3, 0, Mailbox());
  EXPECT_EQ(Answers(), (std::vector<McmAnswer>{{McmNodeInstallDone, 1 | 127 << 8, 0, 0, 0}}));
  // Only the last entry is compared, because the installs above log the load limit again before
  // it.
  EXPECT_EQ(Events().back(), (McmEvent{kConfig, 1, 3, 7}));
  EXPECT_EQ(Line(1).nodes[127].nodeId, 1);
  EXPECT_EQ(Line(1).highestRecord, 127);
  EXPECT_EQ(Line(1).installedCount, 128);
  Post(McmNodeUninstall, 1 | 127 << 8);
  Post(McmNodeUninstall, 1 | 127 << 8); // already free: nothing more
  // The count falls from 128 by one, not two, and the highest record moves back to the last one in
  // use.
  EXPECT_EQ(Line(1).installedCount, 127);
  EXPECT_EQ(Line(1).highestRecord, 126);
}

TEST_F(McmCommandTest, SyncOnNeedsAPeriodAboveTheLoad) {
  RunLine(0, 50);
  for (int id = 1; id <= 100; ++id)
    Post(McmNodeInstall, 0, std::uint16_t(id == 32 ? 101 : id));
  // The loop swaps id 32 for 101 so that exactly 100 devices are installed: 12500 / 250 = 50, just
  // the period.
  EXPECT_EQ(McmLoad(&Line(0)), 50u);
  // Throws away the load entry logged by the installs, so that the next check sees the SYNC
  // command's own.
  Events();
  Post(McmSync, 0, 2);
  EXPECT_EQ(Events(), (std::vector<McmEvent>{{kCommand, 0, 50, 12}}));
  EXPECT_EQ(Line(0).syncEnabled, 0);
  Post(McmNodeUninstall, 0x100);
  // With 99 devices the load is 12375 / 250, below 50, and the same command is now accepted. A b
  // of 2 switches SYNC on, 1 switches it off.
  Post(McmSync, 0, 2);
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(Line(0).syncEnabled, 1);
  Post(McmSync, 0, 1);
  EXPECT_EQ(Line(0).syncEnabled, 0);
}

TEST_F(McmCommandTest, BusInstallAndHwDefineOnStoppedRunningAndHeldLines) {
  Post(McmBusInstall, 2, 3, 200);
  EXPECT_EQ(Line(2).baudCode, 3);
  EXPECT_EQ(Line(2).syncPeriod, 200);
  Post(McmBusInstall, 2, 8, 300); // baud code 8: nothing set
  EXPECT_EQ(Events(), (std::vector<McmEvent>{{kConfig, 2, 8, 1}}));
  EXPECT_EQ(Line(2).baudCode, 3);
  EXPECT_EQ(Line(2).syncPeriod, 200);

  RunLine(0);
  Post(McmBusInstall, 0, 5, 400); // running, not held: the period only
  EXPECT_EQ(Line(0).baudCode, 0);
  EXPECT_EQ(Line(0).syncPeriod, 400);
  Post(McmHwDefine, 0, 9, 0x1234, 5);
  EXPECT_EQ(Line(0).kind, kCanMemoryWindow);
  Post(McmBusRun, 0); // running and not held
  // McmBusInstall on the running line leaves no entry although its baud code was not taken. Reason
  // 4 is from McmHwDefine, 9 from McmBusRun.
  EXPECT_EQ(Events(), (std::vector<McmEvent>{{kConfig, 0, 0, 4}, {kConfig, 0, 0, 9}}));

  // Held by an exchange listener: redefined and restarted.
  Post(McmSetExchangeListener, 0, 0, 0, Mailbox());
  // The line was running before, so the running flag alone would not show a restart. Accesses to
  // the controller after this clearing do.
  Controller(kCanMemoryWindow).Trace().Clear();
  Post(McmBusRun, 0);
  EXPECT_EQ(Line(0).running, 1);
  EXPECT_FALSE(Controller(kCanMemoryWindow).Trace().Snapshot().empty());
  Post(McmBusInstall, 0, 2, 400);
  EXPECT_EQ(Line(0).baudCode, 2);
  // A restart that fails leaves the line stopped.
  Post(McmHwDefine, 0, kPciIrq, 0, kCanPciFirst); // no PCI board here
  Post(McmBusRun, 0);
  EXPECT_EQ(Line(0).running, 0);
  // The single entry belongs to the failed start, so the new board definition itself was accepted
  // on the held line.
  EXPECT_EQ(Events(), (std::vector<McmEvent>{{kConfig, 0, 0, 10}}));
}

TEST_F(McmCommandTest, BusUninstallClearsRecordsAndKeepsAHeldLineRunning) {
  RunLine(0);
  Install(5);
  Install(6);
  Post(McmNmtCommand, 0, 1, 0); // all operational
  Post(McmSync, 0, 2);
  Post(McmSetExchangeListener, 0, 0, 0, Mailbox());
  Post(McmBusUninstall, 0);
  // The exchange listener keeps the line running, yet its devices, load and SYNC are cleared all
  // the same.
  EXPECT_EQ(Line(0).running, 1);
  EXPECT_EQ(Line(0).nodes[1].nodeId, 0);
  EXPECT_EQ(Line(0).nodes[1].nmtState, 0);
  EXPECT_EQ(Line(0).nodes[0].nodeId, 32);
  EXPECT_EQ(Line(0).nodes[0].nmtState, 127);
  EXPECT_EQ(Line(0).installedCount, 1);
  EXPECT_EQ(Line(0).busLoadSum, 0u);
  EXPECT_EQ(Line(0).highestRecord, 0);
  EXPECT_EQ(Line(0).syncEnabled, 0);
  // A zero address removes the listener. The line is no longer held, and the next uninstall stops
  // it.
  Post(McmSetExchangeListener, 0, 0, 0, 0);
  Post(McmBusUninstall, 0);
  EXPECT_EQ(Line(0).running, 0);
}

// Commands that need a running line or an installed record log reason 11
// or 6 with their code and change nothing.
TEST_F(McmCommandTest, CommandsRefusedOnAStoppedLineOrAFreeRecord) {
  struct Case {
    std::uint16_t code;
    std::uint16_t logCode; // for a free record
  };
  const Case cases[] = {
      {McmIdtDefine, kConfig},     {McmErrProtInit, kConfig},   {McmNodePdoSetup1, kConfig},
      {McmNodePdoSetup2, kConfig}, {McmNodePdoSetup3, kConfig}, {McmNodePdoSetup4, kConfig},
      {McmNmtCommand, kCommand},   {McmSdoWrite1, kCommand},    {McmSdoWrite2, kCommand},
      {McmSdoWrite4, kCommand},    {McmSdoReadAlt, kCommand},   {McmSdoReadAlt2, kCommand},
      {McmSdoRead, kCommand},      {McmTxPdo2, kCommand},       {McmTxPdo3, kCommand},
      {McmTxPdo4, kCommand},       {McmSdoClear, kCommand}};
  // The define and setup commands are missing here because they also work on a stopped line.
  // McmSync and McmTxTelegram are in this list only and have no free-record case below.
  const std::vector<std::uint16_t> needRunning = {
      McmNmtCommand, McmSdoWrite1, McmSdoWrite2, McmSdoWrite4, McmSdoReadAlt, McmSdoReadAlt2,
      McmSdoRead,    McmTxPdo2,    McmTxPdo3,    McmTxPdo4,    McmSync,       McmTxTelegram};
  for (std::uint16_t code : needRunning) {
    Post(code, 1 | 3 << 8, 0, 1, 0);
    EXPECT_EQ(Events(), (std::vector<McmEvent>{{kCommand, 1, 0, 11}})) << code;
  }
  RunLine(0);
  std::vector<std::uint8_t> before(sizeof(CanLine));
  for (const Case &c : cases) {
    std::memcpy(before.data(), &Line(0), sizeof(CanLine));
    Post(c.code, 3 << 8, 2, 1, 0);
    EXPECT_EQ(Events(), (std::vector<McmEvent>{{c.logCode, 0, 3, 6}})) << c.code;
    // Compares the whole line byte by byte. Post() does not advance the clock, so no passing time
    // can account for a difference.
    EXPECT_EQ(std::memcmp(before.data(), &Line(0), sizeof(CanLine)), 0) << c.code;
  }
  EXPECT_TRUE(Frames().empty());
  EXPECT_TRUE(Answers().empty());
  // McmTxPdo1 is for devices of kind 10 only: no event for another kind.
  Post(McmTxPdo1, 3 << 8, 8, 1, 2);
  EXPECT_TRUE(Events().empty());
}

TEST_F(McmCommandTest, IdentifierDefinitions) {
  Install(5);
  Post(McmIdtDefine, 0x100, kIdEmergency, 0x085);
  EXPECT_EQ(Line(0).nodes[1].identifiers[kIdEmergency], 0x085);
  EXPECT_EQ(Line(0).idTable[0x085], 0x8F);
  // Selectors 0x80 and 0x81 address the line's second SDO pair, not an identifier of a node
  // record.
  Post(McmIdtDefine, 0, 0x80, 0x5E0);
  Post(McmIdtDefine, 0, 0x81, 0x670);
  EXPECT_EQ(Line(0).secondSdoTransmit, 0x5E0);
  EXPECT_EQ(Line(0).secondSdoReceive, 0x670);
  EXPECT_EQ(Line(0).idTable[0x670], 0x8F);
  Post(McmIdtDefine, 0x100, 12, 0x123);
  Post(McmIdtDefine, 0x100, 0x7F, 0x123);
  EXPECT_EQ(Events(), (std::vector<McmEvent>{{kConfig, 0, 1, 5}, {kConfig, 0, 1, 5}}));
}

TEST_F(McmCommandTest, SettingsAndTheSdoServerLink) {
  Install(5);
  Post(McmNodePdoSetup1, 0x100, 0, 7, 9);
  // The third argument packs two object numbers: the low half 0x000A is receive (10), the high
  // half 0x000B transmit (11).
  Post(McmNodePdoSetup2, 0x100, 0, 0x000B000A, 0x1234);
  Post(McmNodePdoSetup3, 0x100, 0, 0, 0x2345);
  Post(McmNodePdoSetup4, 0x100, 0, 0, 0x3456);
  const CanNodeRecord &n = Line(0).nodes[1];
  EXPECT_EQ(n.pdo1ReceiveObject, 7);
  EXPECT_EQ(n.pdo1TransmitObject, 9);
  EXPECT_EQ(n.pdo2ReceiveObject, 10);
  EXPECT_EQ(n.pdo2TransmitObject, 11);
  EXPECT_EQ(n.pdo2Target, 0x1234u);
  EXPECT_EQ(n.pdo3Target, 0x2345u);
  EXPECT_EQ(n.pdo4Target, 0x3456u);
  Post(McmSetSyncListener, 0, 0, 0, 0x4567);
  EXPECT_EQ(Table()->syncListener, 0x4567u);

  std::uint8_t buffers[2][268] = {};
  ASSERT_EQ(FbObjectAdd(53100, 268, FbAddressOf(buffers[0]), nullptr), kFbDone);
  ASSERT_EQ(FbObjectAdd(53101, 268, FbAddressOf(buffers[1]), nullptr), kFbDone);
  // The subindices share one word: low byte 0x41 for upload, next byte 0x31 for download.
  Post(McmPlcParams, 0x590D, 0x590E, 0x3141);
  Post(McmPlcObjects, 53100, 53101, 0, Mailbox());
  const SdoServerLink &link = Table()->sdoServerLink;
  EXPECT_EQ(link.uploadIndex, 0x590D);
  EXPECT_EQ(link.downloadIndex, 0x590E);
  EXPECT_EQ(link.uploadSubindex, 0x41);
  EXPECT_EQ(link.downloadSubindex, 0x31);
  EXPECT_EQ(link.uploadBuffer, FbAddressOf(buffers[0]));
  EXPECT_EQ(link.downloadBuffer, FbAddressOf(buffers[1]));
  EXPECT_EQ(link.plcBlock, Mailbox());
  Post(McmPlcObjects, 53100, 53102, 0, Mailbox()); // one missing: all cleared
  EXPECT_EQ(link.uploadIndex, 0);
  EXPECT_EQ(link.plcBlock, 0u);
  // The failed lookup also wiped the indices set by McmPlcParams, so both messages are sent again
  // before the release is tested.
  Post(McmPlcParams, 0x590D, 0x590E, 0x3141);
  Post(McmPlcObjects, 53100, 53101, 0, Mailbox());
  Post(McmPlcRelease, 0);
  EXPECT_EQ(link.uploadBuffer, 0u);
  // The objects point at the local buffers and must be deleted before those go out of scope.
  FbObjectDelete(53100);
  FbObjectDelete(53101);
}

TEST_F(McmCommandTest, IgnoredCodesChangeNothing) {
  RunLine(0);
  Install(5);
  Cycle();
  // Fetches the frames caused by the start and the install, so that the check at the end sees only
  // what the ignored codes send.
  Frames();
  std::vector<std::uint8_t> before(sizeof(McmLineTable));
  std::memcpy(before.data(), Table(), sizeof(McmLineTable));
  // Codes from within the command range, then its two neighbours 23999 and 24051 and the extremes
  // 0 and 65535.
  const std::uint16_t ignored[] = {24002, 24009, 24014, 24018, 24023, 24025, 24027,
                                   24028, 24029, 24034, 24037, 24038, 24042, 24043,
                                   24047, 24049, 23999, 24051, 0,     65535};
  for (std::uint16_t code : ignored)
    FbMessageSend(instance_, code, 0x100, 0xFFFF, 0xFFFFFFFF, Mailbox());
  Cycle();
  EXPECT_EQ(std::memcmp(before.data(), Table(), sizeof(McmLineTable)), 0);
  EXPECT_TRUE(Events().empty());
  EXPECT_TRUE(Answers().empty());
  EXPECT_TRUE(Frames().empty());
}

// Every field at its extreme: lines and records come from their bits, and
// nothing is written outside the table.
TEST_F(McmCommandTest, FieldsOutOfRangeStayInside) {
  RunLine(0);
  for (std::uint16_t code = 24000; code <= 24050; ++code) {
    // Left out are, among others, commands that could stop or redefine the line checked at the
    // end, and those that would store 0xFFFFFFFF where a mailbox address belongs.
    if (code == McmBusRun || code == McmBusUninstall || code == McmHwDefine ||
        code == McmPlcObjects || code == McmPlcRelease || code == McmSetReplyMailbox ||
        code == McmSetExchangeListener || code == McmSetSyncListener || code == McmPlcParams)
      continue;
    for (std::uint16_t a : {std::uint16_t(0xFFFF), std::uint16_t(0x7F00)})
      for (std::uint16_t b : {std::uint16_t(0xFFFF), std::uint16_t(0x00FF), std::uint16_t(0x0105)})
        FbMessageSend(instance_, code, a, b, 0xFFFFFFFF, 0xFFFFFFFF);
    Cycle();
  }
  // Gives timers and sending work set off by these messages five cycles to run. The events are
  // then dropped, since only survival counts here.
  Run(5);
  Events();
  EXPECT_EQ(Line(0).running, 1);
}

} // namespace
