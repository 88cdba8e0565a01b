// The soft PLC's start-up and shut-down on the driver's TX thread: the
// framework with its four blocks, the CAN board and the loop threads.
#include "plclink/driver/plc_system.h"

#include <cstdio>

#include "host/kernel/file_system.h"
#include "plclink/driver/driver_settings.h"
#include "plclink/fieldio/canopen_master/mcm_block.h"
#include "plclink/fieldio/sio/sio_block.h"
#include "plclink/kernel/can_board.h"
#include "plclink/kernel/fb_framework.h"
#include "plclink/kernel/plc_block.h"
#include "plclink/kernel/plc_start_settings.h"
#include "plclink/kernel/plc_system.h"
#include "plclink/kernel/segment_pointers.h"
#include "plclink/kernel/test_block.h"
#include "plclink/libs/library_release.h"

namespace {

enum CanBoardKind : std::uint8_t {
  kCanBoardFixed = 0,
  kCanBoardPci = 1,
};

// One block of the framework with its registration data and callbacks; started tells whether
// StartBlock also sends the start command.
struct BlockRow {
  const char *typeName;
  std::uint16_t typeNumber;
  const char *instanceName;
  std::uint16_t instanceType;
  std::uint16_t timeBase;
  bool started;
  FbBlockCreate create;
  FbBlockStart start;
  FbBlockCycle cycle;
  FbBlockDestroy destroy;
};

// StartPlcSystem works through the rows in this order; the test block is registered and configured
// but not started.
const BlockRow kBlocks[] = {
    {"FB TESTFB #54 [V1.00 08.04.01]", 100, "TESTFB #54 (ETS Implementation)",
     kTestBlockInstanceType, 2, false, TestFbCreate, TestFbStart, TestFbCycle, TestFbDestroy},
    {"FB SIO #25 [V2.04 31.07.02]", 204, "SIO #25 (Serial I/O)", kSioInstanceType, 2, true,
     SioBlockCreate, SioBlockStart, SioBlockCycle, SioBlockDestroy},
    {"FB MCM     #24 [V2.13 02.07.04]", 213, "MCM #24 (MultipleCANopenMaster)", kMcmInstanceType, 2,
     true, McmBlockCreate, McmBlockStart, McmBlockCycle, McmBlockDestroy},
    {"FB MORVANE #53 [V2.01 09.09.2000]", 201, "MORVANE #53 (Morvane-LZS 2.01)", 53, 0, true,
     PlcBlockCreate, PlcBlockStart, PlcBlockCycle, PlcBlockDestroy},
};

// A failed step is printed, so that a soft PLC that never becomes ready
// says why.
bool Check(FbError result, const char *step, const char *what) {
  if (result != kFbDone) {
    std::printf("StartPlcSystem: %s \"%s\" failed (%u)\n", step, what, unsigned{result});
  }
  return result == kFbDone;
}

// The && chain stops at the first step that fails, since later steps need the type and instance
// numbers that earlier ones fill in. A failure leaves the earlier steps in place and does not keep
// the other blocks from being started.
void StartBlock(const BlockRow &row) {
  std::uint16_t type = 0;
  std::uint16_t instance = 0;
  if (Check(FbTypeRegister(row.typeName, row.typeNumber, row.create, row.start, row.cycle,
                           row.destroy, &type),
            "FbTypeRegister", row.typeName) &&
      Check(FbInstanceCreate(type, row.instanceName, row.instanceType, &instance),
            "FbInstanceCreate", row.instanceName) &&
      Check(FbInstanceConfigure(type, instance, 1, 1, row.timeBase), "FbInstanceConfigure",
            row.instanceName) &&
      row.started) {
    Check(FbInstanceCommand(type, instance, kFbCommandStart), "FbInstanceCommand",
          row.instanceName);
  }
}

} // namespace

void FbLoopHook(FbSystem *) {
  std::uint32_t ticks = 0;
  FbObjectReadByIndex(7, &ticks);
}

// The driver gets pointers to the SegmentPointers cells, not their values, so it sees later
// publications without asking again. The order of the array must match the cell numbers: 0 I, 1 Q,
// 2 M, 3 retain, 4 GV.
int StartPlcSystem(std::uint32_t **iCell, std::uint32_t **qCell, std::uint32_t **mCell,
                   std::uint32_t **retainCell, std::uint32_t **gvCell, DriverSettings *settings) {
  std::uint32_t **cells[kSegmentCells] = {iCell, qCell, mCell, retainCell, gvCell};
  for (unsigned cell = 0; cell < kSegmentCells; ++cell) {
    *cells[cell] = &SegmentPointers[cell];
  }
  // A new system is not ready before its PLC block says so.
  PlcReadyFlag = 0;
  EtsSelectFileSystem(0);
  // Copied before any block is created, so that blocks starting later find the driver's choices
  // and not the defaults.
  ComPort = settings->comPort;
  ComSpeed = settings->comSpeed;
  EthLinkFlag = settings->ethernetLink;
  EthPort = settings->ethPort;
  // The sense is reversed: bootProject 0 sets the skip flag to 1.
  PlcSkipBootProject = settings->bootProject == 0;

  if (!Check(FbSystemCreate(32, "ETS Implementation", 100, 10, 40, 0, 0), "FbSystemCreate",
             "ETS Implementation")) {
    // Without a system there is nothing to register blocks in. The result is 1 here as on success,
    // so the printed line is what tells of the failure.
    return 1;
  }
  for (const BlockRow &row : kBlocks) {
    StartBlock(row);
  }
  CanBoardDefaults();
  // A kind other than these two leaves the board at its defaults.
  if (settings->canBoardKind == kCanBoardFixed) {
    CanBoardConfigure(0, kCanBoardFixed);
  } else if (settings->canBoardKind == kCanBoardPci) {
    CanPciDetect(0);
  }
  // The loop starts last, once blocks and board are set up, so its thread meets no half-built
  // system.
  Check(FbLoopStart(FbLoopHook), "FbLoopStart", "Morvane loop");
  return 1;
}

void StopPlcSystem() {
  FbLoopStop();
  // A program blocked on a socket or a port would keep the loop thread, and
  // with it the destruction below, waiting.
  SystemLibrariesRelease();
  FbSystemDestroy();
}
