/*
 * Brings the panel up in a fixed order: GUI, pointing device, network, logo, calibration and start
 * record. It then repeats user-interface cycles, each showing a first page and waiting for
 * eventStart and for the GUI thread to end, until HMI.EXE exists. After that it names HMI.EXE as
 * the program, loads LOADER.EXE and exits the process; the exit hook calls the exit handlers
 * before RunProgram. The globals filled here, such as pointerType and pLogoBitmap, are shared with
 * the pages.
 */
#include "setup/launcher/boot.h"

#include <cstring>

#include "host/gui/gui_thread.h"
#include "host/gui/peg.h"
#include "host/kernel/dos_crt.h"
#include "host/kernel/file_system.h"
#include "host/kernel/process.h"
#include "setup/drivers/do_port.h"
#include "setup/drivers/touch.h"
#include "setup/launcher/eth_config.h"
#include "setup/launcher/ftp_service.h"
#include "setup/launcher/loader.h"
#include "setup/launcher/ppp_config.h"
#include "setup/launcher/start_arg.h"
#include "setup/launcher/tcp_config.h"
#include "setup/pages/calib_page.h"
#include "setup/pages/images.h"
#include "setup/pages/keyboard.h"
#include "setup/pages/loading_page.h"
#include "setup/pages/sys_page_font.h"
#include "setup/pages/system_page.h"

CRITICAL_SECTION csSysPage;
SystemPage *pSystemPage = nullptr;
HANDLE eventStart = nullptr;
int pointerType = 0;
PegBitmap *pLogoBitmap = nullptr;
EtsKernelInfo KernelInfo;
EtsSystemInfo SystemInfo;

// Walks the kernel's linked list, so EtsGetSystemInfo must have filled KernelInfo first.
void *SubSysLocate(DWORD id) {
  for (EtsSubsysRecord *record = KernelInfo.SubsysList; record; record = record->Next)
    if (record->Id == id)
      return record->Data;
  return nullptr;
}

bool PointerEnabled() {
  return pointerType > 0;
}
bool MouseEnabled() {
  return pointerType >= 1 && pointerType <= 3;
}
bool TouchEnabled() {
  return pointerType == 4;
}

void MountDriveC() {
  EtsMountFileSystem("C:\\");
}

void TestRemotePolicy() {}

namespace {

// A missing logo.bmp, or one that yields no image, leaves the pointer null and selects the
// built-in bitmap.
void LoadLogo() {
  pLogoBitmap = nullptr;
  if (FILE *file = dos_fopen("logo.bmp", "rb")) {
    auto *converter = new PegBmpConvert(0);
    converter->ReadImage(file, 1);
    if (converter->GetImageCount() > 0)
      pLogoBitmap = converter->GetBitmapPointer(0);
    std::fclose(file);
    delete converter;
  }
  if (!pLogoBitmap)
    pLogoBitmap = &gbLogoBitmap;
}

// Reads the start record and empties its argument text; true when the text
// asked for the System Manager with "skip". Only the record's own 100 bytes
// of argument text are searched. The record is binary: no line-end
// translation may change its bytes or its length.
bool ReadStartRecord() {
  FILE *file = dos_fopen(kStartArgFile, "r+b");
  if (!file)
    return false;
  unsigned char record[sizeof(StartArg)];
  // Zeroed first because the whole record is written back: a file shorter than StartArg is padded
  // with zeros.
  std::memset(record, 0, sizeof record);
  std::size_t read = std::fread(record, 1, sizeof record, file);
  (void)read;
  const char *arguments = reinterpret_cast<const char *>(record) + offsetof(StartArg, arguments);
  // The text may fill its field without a terminator, so the length is bounded by the field size.
  const std::size_t length = strnlen(arguments, sizeof(StartArg::arguments));
  bool skip = memmem(arguments, length, "skip", 4) != nullptr;
  // Only the first byte is cleared, which is enough to make the text empty, so a "skip" request
  // counts for one boot.
  record[offsetof(StartArg, arguments)] = 0;
  // A stream open for update needs a reposition between reading and writing; this one also makes
  // the write replace the record in place.
  std::fseek(file, 0, SEEK_SET);
  std::fwrite(record, 1, sizeof record, file);
  std::fclose(file);
  return skip;
}

// Leaves calibration null when none is needed; otherwise the page stays on screen, and
// BootSequence destroys it once the first page has been added.
void CalibrateAtBoot(CalibPage *&calibration) {
  if (pointerType != 4)
    return;
  const int type = ts_GetType();
  // Types 1 and 2 each look for their own calibration file, type 3 is never calibrated here, and
  // any other type is calibrated at every boot.
  const bool needed = (type == 1 && _access("calib", 0) != 0) ||
                      (type == 2 && _access("Turbocalib", 0) != 0) ||
                      (type != 1 && type != 2 && type != 3);
  if (!needed)
    return;
  calibration = new CalibPage();
  PegThing::Presentation()->Center(calibration);
  PegThing::Presentation()->Add(calibration);
  calibration->DoCalib();
}

} // namespace

void BootSequence() {
  InitializeCriticalSection(&csSysPage);
  EtsSelectFileSystem(0);
  HANDLE gui = EtsGUIStart();
  // Registered once for the whole boot: the handler drops keys while no GUI
  // thread runs.
  EtsRegisterCallback(ETS_CB_KEYBOARD, HmiKeyboardHandler, 0, 1);
  InitSysPageFont();
  EtsGetSystemInfo(&KernelInfo, &SystemInfo);

  if (void *mouse = SubSysLocate(kMouseSubsysId)) {
    // The fifth pointer-sized entry of the driver's record points to the device type; a null entry
    // counts as no device.
    const int *type = reinterpret_cast<int *const *>(mouse)[4];
    pointerType = type ? *type : 0;
    if (pointerType == 4)
      PegThing::Screen()->ShowPointer(false);
  } else {
    PegThing::Screen()->ShowPointer(false);
  }

  {
    _tagETHConfig config{};
    if (ETHSetupAdapters()) {
      ETHStopConnection();
      ETHLoadConfig(config);
      ETHConfigConnection(config);
    }
  }
  NetInit();
  {
    _tagPPPConfig config{};
    PPPStopConnection();
    PPPLoadConfig(config);
    PPPConfigConnection(config);
  }
  const int network = NetStart();
  ETHStartConnection();
  PPPStartConnection();
  // The FTP server runs only if NetStart reported success with a non-zero result.
  if (network)
    RunFtpServer(false);

  LoadLogo();
  CalibPage *calibration = nullptr;
  CalibrateAtBoot(calibration);
  const bool skip = ReadStartRecord();
  OutPort.Init();

  // One pass is one user-interface cycle. skip was read once before the loop, so every pass opens
  // the same kind of first page.
  for (;;) {
    eventStart = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EtsSetDebugName(eventStart, "Start Event");
    PegThing *first = skip ? static_cast<PegThing *>(new SystemPage())
                           : static_cast<PegThing *>(new LoadingPage());
    PegThing::Presentation()->Center(first);
    PegThing::Presentation()->Add(first);
    if (calibration) {
      PegThing::Presentation()->DestroyThing(calibration);
      // Cleared so that later passes do not destroy the page again.
      calibration = nullptr;
    }
    WaitForSingleObject(eventStart, INFINITE);
    CloseHandle(eventStart);
    eventStart = nullptr;
    // The event alone is not enough: the GUI thread must have ended before its handle is closed
    // and another one is started or the boot goes on.
    WaitForSingleObject(gui, INFINITE);
    CloseHandle(gui);
    // Without the start program there is nothing to hand over to, so the GUI is started again.
    if (_access(".\\HMI.EXE", 0) == 0)
      break;
    gui = EtsGUIStart();
    if (TouchEnabled())
      PegThing::Screen()->HidePointer();
    InitSysPageFont();
  }

  EtsRegisterCallback(ETS_CB_KEYBOARD, HmiKeyboardHandler, 0, 0);
  // Comes after the GUI thread has ended and the keyboard callback is removed, so neither can
  // still be using the lock.
  DeleteCriticalSection(&csSysPage);
  SetProgram(".\\HMI.EXE", "");
  LoadProgram(reinterpret_cast<void *>(static_cast<std::uintptr_t>(kLoadAddress)), ".\\LOADER.EXE");
  ExitProcess(0);
}

// The exit handlers run before RunProgram; EtsExitProcess is reached only if RunProgram returns.
extern "C" void EtsCustomExitProcess(DWORD exitCode) {
  EtsExitRecord record{0, exitCode};
  EtsCallExitHandlers(&record);
  RunProgram();
  EtsExitProcess(exitCode);
}
