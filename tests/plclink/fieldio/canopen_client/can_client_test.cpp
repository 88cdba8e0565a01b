// The CANopen client and library against the master block in-process: the
// commands they post, the answers the client applies, the objects it
// publishes, and simulated CiA 301 devices answering through the master.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>

#include "host/hw/canopen/canopen_device.h"
#include "plclink/fieldio/canopen_client/can_client.h"
#include "plclink/fieldio/canopen_client/can_library.h"
#include "plclink/fieldio/canopen_client/remote_inputs.h"
#include "plclink/kernel/fb_block_type.h"
#include "plclink/kernel/fb_instance.h"
#include "plclink/kernel/fb_object.h"
#include "plclink/kernel/kernel_peers.h"
#include "plclink/kernel/plc_block_record.h"
#include "tests/plclink/fieldio/canopen_client/can_client_fixture.h"

namespace {

// A PLC block of type 53 with nothing but its state record, where the kept
// McmNodeState lies.
std::uint8_t PlcState[kPlcBlockStateSize];
FbInstance PlcInstance;
FbInstance *PlcCreate(FbSystem *, const char *, std::uint16_t) {
  PlcInstance = FbInstance{};
  PlcInstance.userWord = std::uint32_t(reinterpret_cast<std::uintptr_t>(PlcState));
  return &PlcInstance;
}
std::uint16_t PlcStart(FbSystem *, FbInstance *) {
  return 1;
}
void PlcCycle(FbSystem *, FbInstance *) {}
std::uint16_t PlcDestroy(FbSystem *, FbInstance *) {
  return 1;
}

TEST_F(CanClientTest, OpenRegistersOnEveryLineAndResetUninstallsThemAll) {
  CanClientStart();
  const auto mailbox = std::uint32_t(reinterpret_cast<std::uintptr_t>(CanClientMailbox()));
  EXPECT_EQ(Posted(), (AnswerList{{McmSetReplyMailbox, 0, 0, 0, mailbox},
                                  {McmSetReplyMailbox, 1, 0, 0, mailbox},
                                  {McmSetReplyMailbox, 2, 0, 0, mailbox},
                                  {McmSetReplyMailbox, 3, 0, 0, mailbox}}));
  EXPECT_EQ(CanNodeTable[2][40].sdoStatus, kCanSdoDone);
  CanClientReset();
  EXPECT_EQ(CanClientMailbox(), nullptr);
  EXPECT_EQ(Posted(), (AnswerList{{McmBusUninstall, 0, 0, 0, 0},
                                  {McmBusUninstall, 1, 0, 0, 0},
                                  {McmBusUninstall, 2, 0, 0, 0},
                                  {McmBusUninstall, 3, 0, 0, 0}}));
  // The next entry opens a new link and registers it before its command.
  EXPECT_EQ(CBUSSYNC(1, 2), PlcTrue);
  const AnswerList again = Posted();
  ASSERT_EQ(again.size(), 5u);
  EXPECT_EQ(again[3].code, McmSetReplyMailbox);
  EXPECT_EQ(again[4], (McmAnswer{McmSync, 1, 2, 0, 0}));
  // A framework that goes takes the link with it: the next one opens anew.
  CanClientForget();
  EXPECT_EQ(CanClientMaster(), nullptr);
  EXPECT_EQ(CBUSSYNC(1, 1), PlcTrue);
  EXPECT_EQ(Posted().size(), 5u);
}

TEST_F(CanClientTest, NoMasterFailsEveryEntry) {
  ASSERT_EQ(FbSystemDestroy(), kFbDone);
  ASSERT_EQ(FbSystemCreate(32, "ETS Implementation", 100, 10, 40, 0, 0), kFbDone);
  EXPECT_EQ(CBUSRUN(0), PlcFalse);
  EXPECT_EQ(CBDEVINS(0, 0, 5, 0), 0);
  EXPECT_EQ(CBSDOSTA(0, 1), kCanNoLink);
  EXPECT_EQ(CBGETPAR(0, 1), kCanNoLink);
  CbTxPdoRecord tx{};
  CBTXPDO(&tx);
  EXPECT_EQ(tx.error, PlcTrue);
}

TEST_F(CanClientTest, RepliesUpdateTheirRecord) {
  Open();
  CanNodeTable[0][3].kind = kCanKindRemote;
  std::uint32_t words[kRemoteElements] = {};
  std::uint8_t bits[kRemoteElements] = {};
  RemoteWordInputs[9] = words;
  RemoteBitInputs[200] = bits;
  // A read and its answers: only the awaited code with the awaited request
  // id completes it.
  ASSERT_EQ(CBSRDPAR(0, 2, 0x1018, 1), PlcTrue);
  const std::uint16_t id = Posted().at(0).b;
  const CanNodeEntry &e = CanNodeTable[0][1];
  EXPECT_EQ(e.sdoStatus, kCanSdoReadPending);
  Answer(McmSdoWriteDone, 0x100, id, 7, 0);
  Answer(McmSdoReadDone, 0x100, std::uint16_t(id - 1), 7, 0);
  EXPECT_EQ(e.awaiting, 1);
  Answer(McmSdoReadDone, 0x100, id, 0x1234, 0);
  EXPECT_EQ(e.awaiting, 0);
  EXPECT_EQ(e.sdoStatus, kCanSdoDone);
  EXPECT_EQ(+e.sdoResult, 0x1234u);
  ASSERT_EQ(CBSWRPAR(0, 2, 0x1017, 0, 250, 2), PlcTrue);
  EXPECT_EQ(Posted().at(0), (McmAnswer{McmSdoWrite2, 0x100, std::uint16_t(id + 1), 250, 0x1017}));
  Answer(McmSdoWriteDone, 0x100, std::uint16_t(id + 1), 0, kMcmSdoTimeout);
  EXPECT_EQ(e.sdoStatus, kCanSdoFailed);
  EXPECT_EQ(CBGETPAR(0, 2), kMcmSdoTimeout);
  // Received PDOs into their slots; remote data of a kind-7 device into the
  // remote inputs.
  const struct {
    std::uint16_t code, a;
    std::uint32_t c, d;
    int record, slot;
  } pdos[] = {
      {McmRxPdo2, 0x202, 0x44332211, 0x88776655, 2, 3},
      {McmRxPdo3, 0x202, 1, 2, 2, 5},
      {McmRxPdo4, 0x202, 3, 4, 2, 7},
      {McmRxPdo2, 0x302, 0x00091005, 0xCAFE, 3, 3}, // word 0 of buffer 9
      {McmRxPdo2, 0x302, 0x00C80705, 1, 3, 3},      // bit 7 of buffer 200
      {McmRxPdo2, 0x302, 0x00091406, 0xBAD, 3, 3},  // not remote data
      {McmRxPdo2, 0x302, 0x00801005, 0xBAD, 3, 3},  // buffer 128: no such word buffer
  };
  for (const auto &p : pdos) {
    Answer(p.code, p.a, 8, p.c, p.d);
    std::uint32_t c, d;
    std::memcpy(&c, CanNodeTable[2][p.record].pdo[p.slot], 4);
    std::memcpy(&d, CanNodeTable[2][p.record].pdo[p.slot] + 4, 4);
    EXPECT_EQ(c, p.c);
    EXPECT_EQ(d, p.d);
  }
  EXPECT_EQ(words[0], 0u); // line 2's record 3 is no remote station
  Answer(McmRxPdo2, 0x300, 8, 0x00091005, 0xCAFE);
  Answer(McmRxPdo2, 0x300, 8, 0x00C80705, 1);
  Answer(McmRxPdo2, 0x300, 8, 0x00091406, 0xBAD);
  EXPECT_EQ(words[0], 0xCAFEu);
  EXPECT_EQ(words[4], 0u);
  EXPECT_EQ(bits[7], 1);
  Answer(McmRxPdo2, 0x300, 8, 0x00C80705, 0);
  EXPECT_EQ(bits[7], 0);
  RemoteWordInputs[9] = nullptr;
  RemoteBitInputs[200] = nullptr;
}

TEST_F(CanClientTest, NodesOutsideTheTablePostNothingAndTouchNothing) {
  Open();
  std::vector<std::uint8_t> before(sizeof CanNodeTable);
  std::memcpy(before.data(), CanNodeTable, before.size());
  for (std::uint16_t node : {0, 129, 0xFFFF}) {
    EXPECT_EQ(CBDEVUNI(0, node), PlcFalse);
    EXPECT_EQ(CBIDTDEF(0, node, 0, 0x181), PlcFalse);
    EXPECT_EQ(CBSRDPAR(0, node, 0x1000, 0), PlcFalse);
    EXPECT_EQ(CBSWRPAR(0, node, 0x1017, 0, 1, 2), PlcFalse);
    EXPECT_EQ(CBSDOSTA(0, node), kCanNoLink);
    EXPECT_EQ(CBGETPAR(0, node), kCanNoLink);
    EXPECT_EQ(CBCLRSDO(0, node), PlcFalse);
    EXPECT_EQ(CBErrProtInit(0, node, 1, 100, 3), PlcFalse);
    if (node != 0) {
      EXPECT_EQ(CBUSCMD(0, node, 1), PlcFalse);
    }
    CbTxPdoRecord tx{{1, 2, 3}, 0, node, 2, 0, 0};
    CBTXPDO(&tx);
    EXPECT_EQ(tx.error, PlcTrue);
    CbRxPdoLRecord rx{0, node, 1, 5, 6, 0};
    CBRXPDOL(&rx);
    EXPECT_EQ(rx.error, PlcTrue);
    EXPECT_EQ(+rx.data1, 5u);
  }
  for (std::uint16_t pdo : {0, 5}) {
    CbTxPdoRecord tx{{1}, 0, 1, pdo, 0, 0};
    CBTXPDO(&tx);
    EXPECT_EQ(tx.error, PlcTrue);
  }
  // Node ids the master cannot install, and bit rates it does not know.
  EXPECT_EQ(CBDEVINS(0, 0, 0, 0), 0);
  EXPECT_EQ(CBDEVINS(0, 0, 128, 0), 0);
  EXPECT_EQ(CBUSINST(0, 800, 10), PlcFalse);
  EXPECT_EQ(Posted(), AnswerList{});
  EXPECT_EQ(std::memcmp(before.data(), CanNodeTable, before.size()), 0);
  EXPECT_EQ(CBUSINST(1, 125, 10), PlcTrue);
  EXPECT_EQ(Posted(), (AnswerList{{McmBusInstall, 1, 3, 10, 0}}));
}

TEST_F(CanClientTest, TransmitBlocksByteOrderAndOnChange) {
  Open();
  CanNodeTable[0][1].kind = 0;
  CbTxPdoLRecord txl{0x11223344, 0x55667788, 0, 2, 3, 1, 0};
  CBTXPDOL(&txl);
  EXPECT_EQ(txl.error, PlcFalse);
  CBTXPDOL(&txl); // unchanged: nothing posted, no error
  EXPECT_EQ(txl.error, PlcFalse);
  EXPECT_EQ(Posted(), (AnswerList{{McmTxPdo3, 0x100, 8, 0x44332211, 0x88776655}}));
  EXPECT_EQ(CanNodeTable[0][1].pdo[4][0], 0x11);
  // PDO1 goes out on SYNC from its slot, except for kind 10 through CBTXPDO.
  CbTxPdoRecord tx{{9, 8, 7, 6, 5, 4, 3, 2}, 0, 2, 1, 0, 1};
  CBTXPDO(&tx);
  EXPECT_EQ(tx.error, PlcFalse);
  EXPECT_EQ(Posted(), AnswerList{});
  EXPECT_EQ(CanNodeTable[0][1].pdo[0][0], 9);
  CanNodeTable[0][1].kind = kCanKindTxPdo1;
  CBTXPDO(&tx);
  EXPECT_EQ(Posted(), (AnswerList{{McmTxPdo1, 0x100, 8, 0x06070809, 0x02030405}}));
  // A kind-6 device's PDO2 goes out from its published slot.
  CanNodeTable[0][1].kind = kCanKindSecondSet;
  tx.pdoNumber = 2;
  CBTXPDO(&tx);
  EXPECT_EQ(tx.error, PlcFalse);
  EXPECT_EQ(Posted(), AnswerList{});
  // Received PDO2 bytes 11 22 33 44 read as 16#44332211.
  const std::uint8_t received[8] = {0x11, 0x22, 0x33, 0x44, 0xA0, 0xB0, 0xC0, 0xD0};
  std::memcpy(CanNodeTable[1][4].pdo[3], received, 8);
  CbRxPdoLRecord rxl{};
  EXPECT_EQ(CBRXPDOLinit(&rxl, 7), 7);
  EXPECT_EQ(rxl.error, PlcTrue);
  rxl.line = 5;
  rxl.node = 5;
  rxl.pdoNumber = 2;
  CBRXPDOL(&rxl);
  EXPECT_EQ(rxl.error, PlcFalse);
  EXPECT_EQ(+rxl.data1, 0x44332211u);
  EXPECT_EQ(+rxl.data2, 0xD0C0B0A0u);
  CbRxPdoRecord rx{1, 5, 2, {}, 1};
  CBRXPDO(&rx);
  EXPECT_EQ(std::memcmp(rx.data, received, 8), 0);
  // A telegram of length 16#1F: a remote request of 8 bytes.
  CbTxTeleRecord tele{};
  EXPECT_EQ(CBTXTELEinit(&tele, 1), 1);
  tele.data1 = 0x01020304;
  tele.ident = 0x8123;
  tele.length = 0x1F;
  tele.line = 6;
  CBTXTELE(&tele);
  EXPECT_EQ(tele.error, PlcFalse);
  EXPECT_EQ(+tele.length, 0x18);
  EXPECT_EQ(Posted(), (AnswerList{{McmTxTelegram, 2, 0x123 | 8 << 12 | 0x800, 0x01020304, 0}}));
}

TEST_F(CanClientTest, PublishedObjectsAreKeptAndDeletedByHandle) {
  Open();
  std::uint16_t handles[4];
  CanClientPublish(0, 50, 0, handles);
  const std::uint16_t first = handles[0];
  // Reinstalling never fills the dictionary.
  for (int i = 0; i < 300; ++i)
    CanClientPublish(0, 50, 0, handles);
  EXPECT_EQ(handles[0], first);
  // Line 0's record 50 receive slot and line 1's record 0 send slot share
  // an index; each owner deletes only its own.
  EXPECT_EQ(CanPdoObjectIndex(0, 50, true, false), CanPdoObjectIndex(1, 0, false, false));
  CanClientPublish(1, 0, kCanKindSecondSet, handles);
  EXPECT_NE(handles[3], 0);
  EXPECT_EQ(CanPdoObjectIndex(1, 0, true, true), 24750);
  CanClientLineClear(0);
  std::uint32_t address = 0;
  ASSERT_EQ(FbObjectFind(24300, &address), kFbDone);
  EXPECT_EQ(address, std::uint32_t(reinterpret_cast<std::uintptr_t>(CanNodeTable[1][0].pdo[0])));
  EXPECT_EQ(FbObjectFind(24250, nullptr), kFbObjectNotFound);
  CanClientReset();
  EXPECT_EQ(FbObjectFind(24300, nullptr), kFbObjectNotFound);
  EXPECT_EQ(FbObjectFind(24750, nullptr), kFbObjectNotFound);
}

TEST_F(CanClientTest, StateReadsTheLineThroughCachedHandles) {
  Open();
  Bus({});
  CbStateRecord state{};
  EXPECT_EQ(CBSTATEinit(&state, 0), 0);
  CBSTATE(&state);
  EXPECT_EQ(state.nmtState, Line(0).nodes[0].nmtState);
  EXPECT_EQ(state.busOff, PlcFalse);
  Line(0).status = kCanStatusBusOff | kCanStatusTransmitDropped;
  state.statusHandle[0] = 249; // stale
  CBSTATE(&state);
  EXPECT_EQ(state.busOff, PlcTrue);
  EXPECT_EQ(state.txOverrun, PlcTrue);
  EXPECT_EQ(state.overrun, PlcFalse);
  std::uint16_t handle = 0;
  ASSERT_EQ(FbObjectFindHandle(24100, &handle), kFbDone);
  EXPECT_EQ(state.statusHandle[0], handle);
}

TEST_F(CanClientTest, DevicesThroughTheMaster) {
  Bus({5, 6});
  EXPECT_EQ(Install(5), 2);
  EXPECT_EQ(Install(6), 3);
  EXPECT_EQ(Install(5), 2); // the same record again
  EXPECT_TRUE(CanClientNodeInUse(0, 1));
  Frames();
  ASSERT_EQ(CBUSCMD(0, 2, 1), PlcTrue);
  Run(3);
  const std::vector<std::string> frames = Frames(0);
  EXPECT_NE(std::find(frames.begin(), frames.end(), "000#0105"), frames.end());
  EXPECT_EQ(devices_[0]->State(), 5);
  // PDO1 out on SYNC from the slot, its echo back into the receive slot.
  CbTxPdoRecord tx{};
  CBTXPDOinit(&tx, 0);
  tx.node = 2;
  tx.pdoNumber = 1;
  const std::uint8_t out[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::memcpy(tx.data, out, 8);
  CBTXPDO(&tx);
  EXPECT_EQ(tx.error, PlcFalse);
  ASSERT_EQ(CBUSSYNC(0, 2), PlcTrue);
  Run(160);
  EXPECT_EQ(devices_[0]->Outputs(), std::vector<std::uint8_t>(out, out + 8));
  CbRxPdoRecord rx{0, 2, 1, {}, 0};
  CanClientReplies();
  CBRXPDO(&rx);
  EXPECT_EQ(rx.error, PlcFalse);
  EXPECT_EQ(rx.data[0], 0xFE);
  EXPECT_EQ(rx.data[7], 0xF7);
  // SDO: a value, a refusal while busy, a clear, and an abort code.
  ASSERT_EQ(CBSRDPAR(0, 2, 0x1018, 1), PlcTrue);
  EXPECT_EQ(CBSRDPAR(0, 2, 0x1018, 1), PlcFalse);
  EXPECT_EQ(CBSDOSTA(0, 2), kCanSdoReadPending);
  Run(5);
  CanClientReplies();
  EXPECT_EQ(CBSDOSTA(0, 2), kCanSdoDone);
  const std::uint32_t vendor = CBGETPAR(0, 2);
  EXPECT_NE(vendor, 0u);
  EXPECT_EQ(CBCLRSDO(0, 2), PlcTrue);
  EXPECT_EQ(CBGETPAR(0, 2), 0u);
  ASSERT_EQ(CBSWRPAR(0, 2, 0x1017, 0, 300, 2), PlcTrue);
  EXPECT_EQ(CBSDOSTA(0, 2), kCanSdoWritePending);
  Run(5);
  CanClientReplies();
  EXPECT_EQ(CBSDOSTA(0, 2), kCanSdoDone);
  ASSERT_EQ(CBSRDPAR(0, 2, 0x1017, 0), PlcTrue);
  Run(5);
  CanClientReplies();
  EXPECT_EQ(CBSDOSTA(0, 2), kCanSdoDone);
  EXPECT_EQ(CBGETPAR(0, 2), 300u);
  ASSERT_EQ(CBSRDPAR(0, 2, 0x2345, 0), PlcTrue);
  Run(5);
  CanClientReplies();
  EXPECT_EQ(CBSDOSTA(0, 2), kCanSdoFailed);
  EXPECT_EQ(CBGETPAR(0, 2), 0x06020000u);
  // A device gone silent: the SDO time-out reaches CBGETPAR.
  devices_.clear();
  ASSERT_EQ(CBSRDPAR(0, 3, 0x1000, 0), PlcTrue);
  Run(80);
  CanClientReplies();
  EXPECT_EQ(CBSDOSTA(0, 3), kCanSdoFailed);
  EXPECT_EQ(CBGETPAR(0, 3), kMcmSdoTimeout);
  // Uninstalling the bus drops the records and their objects.
  EXPECT_EQ(CBUSUNI(0), PlcTrue);
  EXPECT_FALSE(CanClientNodeInUse(0, 1));
  EXPECT_EQ(FbObjectFind(CanPdoObjectIndex(0, 1, false, false), nullptr), kFbObjectNotFound);
}

TEST_F(CanClientTest, ErrorProtectionReachesThePlcBlockAndItsEventInfo) {
  std::uint16_t type = 0, handle = 0;
  ASSERT_EQ(FbTypeRegister("FB PLC #53", 201, PlcCreate, PlcStart, PlcCycle, PlcDestroy, &type),
            kFbDone);
  ASSERT_EQ(FbInstanceCreate(type, "PLC #53", 53, &handle), kFbDone);
  Open();
  ASSERT_EQ(CBErrProtInit(1, 4, 1, 100, 3), PlcTrue);
  const auto plc = std::uint32_t(reinterpret_cast<std::uintptr_t>(&PlcInstance));
  EXPECT_EQ(Posted(), (AnswerList{{McmErrProtInit, 0x301, 0x8003, 100, plc}}));
  PlcBlockStateOf(&PlcInstance)->lastNodeState = {0x0341, 0x7F05, 11, 22};
  CbErrProtEventInfoRecord info{};
  CBErrProtEventInfo(&info);
  EXPECT_EQ(+info.event, +kMcmEventTimeout);
  EXPECT_EQ(+info.line, 1);
  EXPECT_EQ(+info.nodeId, 5);
  EXPECT_EQ(+info.node, 4);
  EXPECT_EQ(+info.nmtState, 0x7F);
  EXPECT_EQ(+info.info1, 11u);
  EXPECT_EQ(+info.info2, 22u);
  EXPECT_EQ(CBErrProtEventInfoinit(&info, 9), 9);
  EXPECT_EQ(+info.event, 0);
  EXPECT_EQ(+info.info1, 11u);
  CBErrProtEventInfo(&info);
  EXPECT_EQ(+info.node, 1);
  EXPECT_EQ(+info.info2, 0u);
}

} // namespace
