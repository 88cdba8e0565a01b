// The boot sequence on the headless kit, with a machine description in a
// temporary folder. Each boot runs in a child process (it ends by handing
// over): the child reports what it saw on stderr, the fixture start program
// ends it with 42.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "host/gui/gui_thread.h"
#include "host/gui/inspector.h"
#include "host/gui/peg.h"
#include "host/hw/memory_window.h"
#include "host/hw/pci.h"
#include "host/kernel/kernel.h"
#include "host/kernel/machine.h"
#include "host/net/port_map.h"
#include "host/net/tcp_stack.h"
#include "host/net/winsock.h"
#include "setup/drivers/mouse_driver.h"
#include "setup/launcher/boot.h"
#include "setup/launcher/loader.h"
#include "setup/launcher/page_utilities.h"
#include "setup/launcher/start_arg.h"
#include "setup/launcher/tcp_config.h"
#include "setup/pages/keyboard.h"
#include "setup/pages/system_report.h"
#include "tests/host/kernel_files/temp_drives.h"
#include "tests/setup/drivers/touch_fixture.h"
#include "tests/setup/launcher/pe_writer.h"

namespace {

// A start program that only ends the process with 42.
std::string ExitingStartProgram() {
  pe::Image image;
  image.directoryCount = 0;
  image.sections = {{".text", 0x1000, 0x10, {0xB8, 0xFC, 0, 0, 0, 0xBB, 42, 0, 0, 0, 0xCD, 0x80}}};
  std::vector<std::uint8_t> bytes = image.Build();
  return std::string(bytes.begin(), bytes.end());
}

std::string StartRecord(const std::string &program, const std::string &arguments) {
  std::string record(200, '\0');
  record.replace(0, program.size(), program);
  record.replace(100, arguments.size(), arguments);
  return record;
}

class Boot : public TempDrives {
protected:
  void SetUp() override {
    TempDrives::SetUp();
    Put("flash/LOADER.EXE", ExitingStartProgram());
  }
};

template <class Found> bool WaitFor(Found found) {
  for (int i = 0; i < 2000; ++i) {
    if (found())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool PageOnScreen(const char *name) {
  return host::gui::FindByClass(name) != nullptr;
}

[[noreturn]] void Fail(const char *what) {
  std::fprintf(stderr, "FAILED: %s\n", what);
  std::fflush(stderr);
  _exit(3);
}

// A key through the kernel's keyboard chain, as a keyboard would raise it:
// F1 opens the main page, Clr (backspace) starts the HMI runtime there.
void PressKey(WORD scanCode) {
  _ETS_INPUT_RECORD record{};
  record.EventType = 1;
  record.KeyEvent.bKeyDown = TRUE;
  record.KeyEvent.wVirtualScanCode = scanCode;
  host::RaiseEvent(ETS_CB_KEYBOARD, &record);
  record.KeyEvent.bKeyDown = FALSE;
  host::RaiseEvent(ETS_CB_KEYBOARD, &record);
}
void PressF1() {
  PressKey(59);
}
void PressClr() {
  PressKey(14);
}

// With "skip" in the argument text: the main page opens in every cycle; a
// cycle that ends without .\HMI.EXE starts the next; with it, the start
// program is entered.
[[noreturn]] void SkipScenario(const std::filesystem::path &flash) {
  static host::PhysicalWindow area = host::PhysicalWindow::Map(
      kLoadAddress, kLoadAreaBytes, host::PhysicalWindow::kReadWriteExecute);
  if (!area.Mapped())
    Fail("load area");
  std::thread(BootSequence).detach();
  if (!WaitFor([] { return PageOnScreen("SystemPage"); }))
    Fail("first main page");
  std::fprintf(stderr, "cycle 1: SystemPage\n");
  std::ifstream recordFile(flash / "start.arg", std::ios::binary);
  std::string record((std::istreambuf_iterator<char>(recordFile)), {});
  // The argument text ends at its first byte now; the rest stays.
  std::string emptied = StartRecord(".\\HMI.EXE", "xxskipyy");
  emptied[100] = '\0';
  if (record != emptied)
    Fail("record rewritten with an empty argument text");

  // A window of the test's own keeps the GUI thread alive while HMI.EXE goes.
  // It takes the input focus, so the key goes to the page itself.
  PegThing *page = host::gui::FindByClass("SystemPage");
  auto *keeper = new PegWindow(PegRect(0, 0, 10, 10));
  PegThing::Presentation()->Add(keeper);
  PegMessage start(PM_KEY, page);
  start.data = 0x0008;
  PegThing::MessageQueue()->Push(start);
  start.type = PM_KEY_RELEASE;
  PegThing::MessageQueue()->Push(start);
  if (!WaitFor([] { return !PageOnScreen("SystemPage"); }))
    Fail("main page released the boot");
  std::filesystem::remove(flash / "HMI.EXE");
  PegThing::Presentation()->DestroyThing(keeper);

  if (!WaitFor([] { return PageOnScreen("SystemPage"); }))
    Fail("second main page");
  std::fprintf(stderr, "cycle 2: SystemPage\n");
  std::ofstream(flash / "HMI.EXE") << "x";
  host::gui::WaitIdle();
  PressClr();
  std::this_thread::sleep_for(std::chrono::seconds(30));
  Fail("no hand-over");
}

TEST_F(Boot, SkipOpensTheMainPageInEveryCycleThenHandsOver) {
  Put("flash/start.arg", StartRecord(".\\HMI.EXE", "xxskipyy"));
  Put("flash/HMI.EXE", "x");
  EXPECT_EXIT(SkipScenario(Host("flash")), ::testing::ExitedWithCode(42),
              "cycle 1: SystemPage\ncycle 2: SystemPage\n");
  EXPECT_EQ(Get("flash/start.arg"), StartRecord(".\\HMI.EXE", ""));
  EXPECT_EQ(Get("flash/HMI.INI"), "[OPTION]\r\nlocal=0\r\n");
}

// Without "skip": the start screen; a key opens the main page.
[[noreturn]] void StartScreenScenario() {
  static host::PhysicalWindow area = host::PhysicalWindow::Map(
      kLoadAddress, kLoadAreaBytes, host::PhysicalWindow::kReadWriteExecute);
  std::thread(BootSequence).detach();
  if (!WaitFor([] { return PageOnScreen("LoadingPage"); }))
    Fail("start screen");
  std::fprintf(stderr, "LoadingPage\n");
  if (PegThing::Screen()->PointerVisible())
    Fail("pointer shown without a pointing device");
  PressF1();
  if (!WaitFor([] { return PageOnScreen("SystemPage"); }))
    Fail("main page");
  std::fprintf(stderr, "SystemPage\n");
  host::gui::WaitIdle();
  PressClr();
  std::this_thread::sleep_for(std::chrono::seconds(30));
  Fail("no hand-over");
}

TEST_F(Boot, StartScreenFirstWithoutSkip) {
  // "skip" in the program field, and an argument text that fills its 100
  // bytes without a terminator: neither asks for the main page.
  std::string record = StartRecord(".\\skip.EXE", "");
  for (int i = 100; i < 200; ++i)
    record[i] = "sk ip"[i % 5];
  Put("flash/start.arg", record);
  Put("flash/HMI.EXE", "x");
  EXPECT_EXIT(StartScreenScenario(), ::testing::ExitedWithCode(42), "LoadingPage\nSystemPage\n");
  EXPECT_EQ(Get("flash/start.arg"), StartRecord(".\\HMI.EXE", ""));
}

// The network part of the boot: the main page's report on Ethernet, and a
// service bound to ether0's address reached with nc at the host address
// that stands for it.
[[noreturn]] void NetworkScenario() {
  static host::PhysicalWindow area = host::PhysicalWindow::Map(
      kLoadAddress, kLoadAreaBytes, host::PhysicalWindow::kReadWriteExecute);
  std::thread(BootSequence).detach();
  if (!WaitFor([] { return PageOnScreen("SystemPage"); }))
    Fail("main page");
  const std::string report = SystemReport();
  const std::size_t from = report.find("\nEthernet:"), to = report.find("\nSerial");
  std::fprintf(stderr, "%s", report.substr(from, to - from).c_str());
  std::fprintf(stderr, "network %s\n", IsNetworkActive() ? "active" : "inactive");
  if (IsNetworkActive()) {
    winsock::SOCKET listener = winsock::socket(AF_INET, SOCK_STREAM, 0);
    winsock::sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = winsock::htons(1200);
    address.sin_addr.s_addr = winsock::inet_addr("10.0.0.5");
    if (winsock::bind(listener, reinterpret_cast<winsock::sockaddr *>(&address), sizeof address) ||
        winsock::listen(listener, 1))
      Fail("bind to ether0's address");
    const std::string port = std::to_string(host::net::PublishedPort(true, 1200));
    FILE *nc = popen(("printf 'hello ether0' | nc -N -w 10 127.0.0.1 " + port).c_str(), "r");
    winsock::SOCKET connection = winsock::accept(listener, nullptr, nullptr);
    char text[64] = {};
    for (int n, got = 0; (n = winsock::recv(connection, text + got, 60 - got, 0)) > 0;)
      got += n;
    pclose(nc);
    std::fprintf(stderr, "nc: %s\n", text);
  }
  host::gui::WaitIdle();
  PressClr();
  std::this_thread::sleep_for(std::chrono::seconds(30));
  Fail("no hand-over");
}

TEST_F(Boot, Rtl8139WithAnAddressIsOnlineAndReachable) {
  std::ofstream(Host("machine.ini")) << "[Drives]\nC=flash\n[PCI]\n00:06.0 = 10ec:8139 "
                                        "class=020000 irq=9\n[PortMap]\n1200=0\n";
  ASSERT_TRUE(host::MachineLoad(Host("machine.ini").string()));
  host::PciReload();
  host::net::StackReset();
  Put("flash/start.arg", StartRecord(".\\HMI.EXE", "skip"));
  Put("flash/HMI.EXE", "x");
  Put("flash/HMI.INI", "[Network]\nIPAddress=10.0.0.5\nSubNet=255.255.255.0\n");
  EXPECT_EXIT(NetworkScenario(), ::testing::ExitedWithCode(42),
              "\nEthernet:\n  Driver: RTL81x9\n  IP Address: 10.0.0.5\n  Status: ONLINE\n"
              "network active\nnc: hello ether0\n");
}

TEST_F(Boot, Rtl8139WithoutAnAddressStaysOffline) {
  std::ofstream(Host("machine.ini")) << "[Drives]\nC=flash\n[Net]\nppp0=none\n[PCI]\n"
                                        "00:06.0 = 10ec:8139 class=020000\n";
  ASSERT_TRUE(host::MachineLoad(Host("machine.ini").string()));
  host::PciReload();
  host::net::StackReset();
  Put("flash/start.arg", StartRecord(".\\HMI.EXE", "skip"));
  Put("flash/HMI.EXE", "x");
  EXPECT_EXIT(NetworkScenario(), ::testing::ExitedWithCode(42),
              "\nEthernet:\n  Driver: RTL81x9\n  Status: OFFLINE\nnetwork inactive\n");
}

// Boots with a touch screen on COM4, on manual time: the pointing-device
// hook finds the controller, then the boot sequence runs; a finger touches
// the calibration page's targets as they show.
class TouchBoot : public TouchTest {
protected:
  // As the touch tests set up, but the clock turns manual in the child
  // only: the parent stays without threads of the host layer for the fork.
  void SetUp() override {
    TempDrives::SetUp();
    std::ofstream(Host("machine.ini")) << "[Drives]\nC=flash\n";
    ASSERT_TRUE(host::MachineLoad(Host("machine.ini").string()));
    Put("flash/RTOS.INI", "[Mouse]\nMousePort=COM4\n[PEG]\nXRes=640\nYRes=480\n");
    Put("flash/LOADER.EXE", ExitingStartProgram());
    Put("flash/HMI.EXE", "x");
    Put("flash/start.arg", StartRecord(".\\HMI.EXE", ""));
  }

  // Steps the clock, wake by wake but not beyond limit, until done holds;
  // every step leaves the panel's threads a moment first.
  static bool StepUntil(const std::function<bool()> &done,
                        std::uint64_t limit = host::kClockNever) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end)
        return false;
      Settle(std::thread::id(), nullptr);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (host::ClockWaiters() > 0 && host::ClockNowMs() < limit)
        StepToNextWake(limit);
    }
    return true;
  }

  // Runs the calibration page's procedure with the finger until page shows.
  static bool CalibrateUntil(host::TouchModel model, const char *page) {
    CalibFinger finger(model);
    return StepUntil([&] {
      finger.Step();
      return PageOnScreen(page);
    });
  }

  void StartBoot(host::TouchModel model) {
    static host::PhysicalWindow area = host::PhysicalWindow::Map(
        kLoadAddress, kLoadAreaBytes, host::PhysicalWindow::kReadWriteExecute);
    if (!area.Mapped())
      Fail("load area");
    host::ClockSetManual(true);
    host::SpeakerReset();
    if (!host::TouchPanelStart(Panel(model)))
      Fail("touch panel");
    if (RunHook() != 1)
      Fail("no pointing device");
    std::thread(BootSequence).detach();
  }

  [[noreturn]] static void UntilHandOver() {
    StepUntil([] { return false; });
    Fail("no hand-over");
  }

  // ELO without a calibration file: the calibration page first, then the
  // start screen, which hands over when its time is up.
  [[noreturn]] void CalibratedFirst() {
    StartBoot(host::TouchModel::Elo);
    if (!StepUntil([] { return PageOnScreen("CalibPage"); }))
      Fail("calibration page");
    host::gui::WaitIdle();
    if (!PegThing::Screen()->DumpPng("boot_calibration_elo.png", false))
      Fail("screenshot");
    std::fprintf(stderr, "CalibPage\n");
    if (!CalibrateUntil(host::TouchModel::Elo, "LoadingPage"))
      Fail("start screen after the calibration");
    std::fprintf(stderr, "LoadingPage\n");
    if (PegThing::Screen()->PointerVisible())
      Fail("pointer shown on a touch screen");
    UntilHandOver();
  }

  // 3M keeps its calibration itself: the start screen first; a touch there
  // calibrates, then the main page opens.
  [[noreturn]] void StartScreenTouched() {
    StartBoot(host::TouchModel::ThreeM);
    bool calibrationShown = false;
    if (!StepUntil([&] {
          calibrationShown = calibrationShown || PageOnScreen("CalibPage");
          return PageOnScreen("LoadingPage");
        }))
      Fail("start screen");
    std::fprintf(stderr, calibrationShown ? "CalibPage\n" : "LoadingPage\n");
    // Well before the start screen's 3 s are up.
    host::TouchPanelPress(320, 240);
    const std::uint64_t lift = host::ClockNowMs() + 40;
    if (!StepUntil([&] { return host::ClockNowMs() >= lift; }, lift))
      Fail("touch");
    host::TouchPanelRelease();
    if (!StepUntil([] { return PageOnScreen("CalibPage"); }, lift + 1000))
      Fail("calibration page after the touch");
    std::fprintf(stderr, "CalibPage\n");
    if (!CalibrateUntil(host::TouchModel::ThreeM, "SystemPage"))
      Fail("main page after the calibration");
    std::fprintf(stderr, "SystemPage\n");
    host::gui::WaitIdle();
    PressClr();
    UntilHandOver();
  }
};

TEST_F(TouchBoot, EloWithoutCalibrationFileCalibratesFirst) {
  EXPECT_EXIT(CalibratedFirst(), ::testing::ExitedWithCode(42), "CalibPage\nLoadingPage\n");
  EXPECT_EQ(Get("flash/calib").size(), 18u);
}

TEST_F(TouchBoot, ThreeMBootsStraightAndAStartScreenTouchCalibrates) {
  EXPECT_EXIT(StartScreenTouched(), ::testing::ExitedWithCode(42),
              "LoadingPage\nCalibPage\nSystemPage\n");
}

TEST(BootHelpers, SubsystemRecordsAndPointerKinds) {
  static int deviceType = 3;
  static void *mouseData[8] = {nullptr, nullptr, nullptr, nullptr, &deviceType};
  static EtsSubsysRecord other{0x1234, nullptr, 24, 0, nullptr, 0};
  static EtsSubsysRecord mouse{kMouseSubsysId, nullptr, 24, sizeof mouseData, mouseData, 0};
  EtsGetSystemInfo(&KernelInfo, nullptr);
  EXPECT_EQ(SubSysLocate(kMouseSubsysId), nullptr);
  ASSERT_TRUE(EtsAddSubsysData(&other));
  ASSERT_TRUE(EtsAddSubsysData(&mouse));
  EtsGetSystemInfo(&KernelInfo, nullptr);
  EXPECT_EQ(SubSysLocate(kMouseSubsysId), mouseData);
  EXPECT_EQ(SubSysLocate(0x99), nullptr);

  struct Kind {
    int type;
    bool pointer, mouse, touch;
  } const kinds[] = {{0, false, false, false},
                     {1, true, true, false},
                     {3, true, true, false},
                     {4, true, false, true}};
  for (const Kind &k : kinds) {
    pointerType = k.type;
    EXPECT_EQ(PointerEnabled(), k.pointer) << k.type;
    EXPECT_EQ(MouseEnabled(), k.mouse) << k.type;
    EXPECT_EQ(TouchEnabled(), k.touch) << k.type;
  }
  pointerType = 0;
}

TEST(BootHelpers, KeysAreDroppedWhileNoGuiRuns) {
  _ETS_INPUT_RECORD record{};
  record.EventType = 1;
  record.KeyEvent.bKeyDown = TRUE;
  record.KeyEvent.wVirtualScanCode = 59;
  EXPECT_EQ(HmiKeyboardHandler(&record, 0), ETS_CB_PASS_ON);
  EXPECT_TRUE(PegThing::MessageQueue()->IsEmpty());
}

TEST(PageUtilities, BusyPointerStaysOnScreenAtTheLastTouch) {
  PegScreen *screen = PegThing::Screen();
  pointerType = 4;
  PcMouseSetTouchPosition(screen->GetXRes() - 1, screen->GetYRes() - 1);
  Wait(true);
  EXPECT_EQ(screen->GetPointerType(), PPT_BUSY);
  EXPECT_TRUE(screen->PointerVisible());
  EXPECT_EQ(screen->GetPointer().x, screen->GetXRes() - screen->PointerWidth());
  EXPECT_EQ(screen->GetPointer().y, screen->GetYRes() - screen->PointerHeight());
  Wait(false);
  EXPECT_EQ(screen->GetPointerType(), PPT_NORMAL);
  EXPECT_FALSE(screen->PointerVisible());
  EXPECT_EQ(screen->GetPointer(), PegPoint(screen->GetXRes() - 1, screen->GetYRes() - 1));

  pointerType = 3; // a mouse: the pointer stays where it is
  screen->SetPointer(PegPoint(10, 20));
  screen->ShowPointer(true);
  Wait(true);
  EXPECT_EQ(screen->GetPointer(), PegPoint(10, 20));
  EXPECT_EQ(screen->GetPointerType(), PPT_BUSY);
  Wait(false);
  EXPECT_TRUE(screen->PointerVisible());
  pointerType = 0;
}

TEST(PageUtilities, ErrorBoxIsModalUntilClosed) {
  HANDLE gui = EtsGUIStart();
  ASSERT_NE(gui, nullptr);
  auto *keeper = new PegWindow(PegRect(0, 0, 10, 10));
  PegThing::Presentation()->Add(keeper);
  std::atomic<bool> returned{false};
  std::thread page([&] {
    PegThing::MessageQueue()->Invoke([] { DisplayError("Cannot start PPP.\nNo modem."); });
    returned = true;
  });
  ASSERT_TRUE(WaitFor([] { return host::gui::FindByClass("PegMessageWindow") != nullptr; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(returned) << "modal until closed";
  host::gui::PostKey(PM_KEY, 0x0D);
  page.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(host::gui::FindByClass("PegMessageWindow"), nullptr);
  PegThing::Presentation()->DestroyThing(keeper);
  CloseHandle(gui);
}

} // namespace
