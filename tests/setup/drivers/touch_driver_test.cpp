// The touch controllers against the host's touch panel on a pseudo-terminal,
// on manual time: each controller found with its type and mode and the
// messages of its message level; not found when silent, on a diagnostic
// code or on the host-communication port; an ELO frame with a bad checksum
// lets the wait run out after 800 ms; held TurboTouch touches; a 3M
// controller without "MDU"; what each controller is told for each kind of
// calibration file; report bytes to positions.
#include <gtest/gtest.h>

#include "host/kernel/console.h"
#include "host/kernel/dos_crt.h"
#include "setup/drivers/calib_files.h"
#include "setup/drivers/touch_internal.h"
#include "setup/pages/system_report.h"
#include "tests/setup/drivers/touch_fixture.h"

namespace {

using host::TouchFault;
using host::TouchModel;
using Bytes = std::vector<std::uint8_t>;

// Feeds raw frames through ts_QueueReport and ts_TakeReport without a controller. The rows depend
// on their order: a lifting row carries position bytes of its own, but must give the position of
// the touch before it.
TEST(TouchReports, BecomeScreenPositionsClampedToTheScreen) {
  ts_XRes = 640;
  ts_YRes = 480;
  // One frame and what must come out of it. When report is false, the position and buttons are not
  // compared.
  struct Case {
    const char *what;
    DWORD type;
    std::vector<std::uint8_t> entry;
    bool report;
    int x, y;
    std::uint32_t buttons;
  } const cases[] = {
      {"ELO initial touch", kTouchElo, {'T', 0x01, 100, 0, 200, 0}, true, 100, 200, 1},
      {"ELO continued: dropped", kTouchElo, {'T', 0x02, 1, 0, 2, 0}, false, 0, 0, 0},
      {"ELO untouch at the last position", kTouchElo, {'T', 0x04, 9, 0, 9, 0}, true, 100, 200, 0},
      {"ELO beyond the edges", kTouchElo, {'T', 0x01, 0xFF, 0x7F, 0xFF, 0xFF}, true, 639, 0, 1},
      // 12 bits: x 2048 (half), y 1024 (a quarter from the bottom)
      {"TurboTouch touched", kTouchTurbo, {0x94, 0x40, 0x00, 0x20, 0x00}, true, 320, 360, 1},
      {"TurboTouch raw 0 is the bottom", kTouchTurbo, {0x94, 0, 0, 0, 0}, true, 0, 479, 1},
      {"TurboTouch lifted", kTouchTurbo, {0x84, 0x7F, 0x7F, 0x7F, 0x7F}, true, 0, 479, 0},
      {"TurboTouch 8 bits", kTouchTurbo, {0x90, 0x7F, 0x7F, 0x7F, 0x7F}, true, 637, 2, 1},
      // 14 bits: x 8191 + 1 (half), y 16383 (the top)
      {"3M touched", kTouch3M, {0xC0, 0x00, 0x40, 0x7F, 0x7F}, true, 320, 0, 1},
      {"3M raw 0 is the bottom", kTouch3M, {0xC0, 0, 0, 0, 0}, true, 0, 479, 1},
      {"3M lifted", kTouch3M, {0x80, 1, 2, 3, 4}, true, 0, 479, 0},
  };
  // Y counts up from the bottom for TurboTouch and 3M, so it is turned over: raw 1024 of 12 bits
  // is 120 lines, and 480 - 120 gives 360. Raw 0 would give 480, one past the screen, and is
  // clamped to 479. ELO coordinates are taken as they are but signed: 0xFFFF is -1 and becomes 0,
  // where an unsigned reading would end at 479.
  for (const Case &c : cases) {
    TouchType = c.type;
    ts_SetStatus(3);
    // Entries differ in length, so the frame is zeroed first; otherwise bytes of the previous row
    // would stay behind a shorter one.
    std::memset(ts_Assembler.frame, 0, sizeof ts_Assembler.frame);
    std::copy(c.entry.begin(), c.entry.end(), ts_Assembler.frame);
    ts_QueueReport();
    // Start values that no row expects, so a report returned without filling them in shows up.
    int x = -1, y = -1;
    std::uint32_t buttons = 99;
    ASSERT_EQ(ts_TakeReport(&x, &y, &buttons), c.report) << c.what;
    if (!c.report)
      continue;
    EXPECT_EQ(x, c.x) << c.what;
    EXPECT_EQ(y, c.y) << c.what;
    EXPECT_EQ(buttons, c.buttons) << c.what;
    // One frame gives one report. This also proves the ring empty before the next row.
    EXPECT_FALSE(ts_TakeReport(&x, &y, &buttons)) << c.what;
  }
}

TEST(TouchReports, AFullRingLosesTheNewestAndCountsIt) {
  TouchType = kTouch3M;
  ts_SetStatus(3);
  // The counter is shared with the rest of the driver and may not start at 0, so only the
  // difference is checked.
  const std::uint32_t lost = PcMouseLostPackets;
  for (int i = 0; i < 12; ++i) {
    std::memset(ts_Assembler.frame, 0, sizeof ts_Assembler.frame);
    ts_Assembler.frame[0] = static_cast<std::uint8_t>(0xC0);
    // Byte 2 holds the upper seven bits of x, so frame i has raw x = i * 128 and can be recognised
    // when it comes out.
    ts_Assembler.frame[2] = static_cast<std::uint8_t>(i);
    ts_QueueReport();
  }
  EXPECT_EQ(PcMouseLostPackets - lost, 3u) << "nine entries fit in a ring of ten";
  int x, y;
  std::uint32_t buttons;
  int taken = 0;
  // The entries must come out as 0 to 8 in order, which shows that frames 9 to 11 were the ones
  // dropped. Entry 1, for example, is 128 * 640 / 16383 = 5, and entry 8 is 40.
  while (ts_TakeReport(&x, &y, &buttons))
    EXPECT_EQ(x, taken++ * 128 * 640 / 16383);
  EXPECT_EQ(taken, 9);
}

// A controller found by the hook, with what it printed.
class Found : public TouchTest {
protected:
  // The panel has to be up before the hook searches the port. The hook returns 1 even when it
  // finds nothing, so callers check ts_GetType to learn whether a controller was found.
  std::string Probe(const host::TouchPanelConfig &panel) {
    EXPECT_TRUE(host::TouchPanelStart(panel));
    host::ConsoleCapture capture;
    EXPECT_EQ(RunHook(), 1);
    return capture.Stop();
  }
};

// Level 30 prints each step of the probe, while level 10 keeps to the configuration and the
// failures. Without either section the level is 0 and nothing is printed.
class FoundAt30 : public Found {
  std::string MachineExtra() const override { return "[MessageLevels]\nMouse=30\n"; }
};
class FoundAt10 : public Found {
  std::string MachineExtra() const override { return "[MessageLevels]\nMouse=10\n"; }
};

TEST_F(FoundAt30, EloInPointModeWithEveryProbeMessage) {
  const std::string text = Probe(Panel(TouchModel::Elo));
  EXPECT_EQ(text, "Mouse configuration parameters:\n   Mouse ports searched: COM4\n"
                  "   Mouse speed: 1 + 0/256\n   Mouse double click interval: 0 (no double click)\n"
                  "Touch: trying serial port COM4\nTouch: send ACK...\nTouch: OK\n"
                  "Touch: send QUIET\nTouch: send DIAGNOSTIC\nTouch: found ELO controller\n");
  // Type 1 is ELO, 2 TurboTouch and 3 3M; 0 means none was found. Mode 1 is stream and 2 is point.
  EXPECT_EQ(ts_GetType(), 1);
  EXPECT_EQ(ts_GetMode(), 2);
  EXPECT_EQ(TouchState, 3u);
  EXPECT_EQ(ts_ComPort, 4);
  EXPECT_EQ(MouseDeviceType, kMouseTouch);
  ASSERT_NE(descriptor_.GetDeviceType, nullptr);
  EXPECT_EQ(descriptor_.GetDeviceType(), 4);
  // Before the first touch the position is the middle of the 640 by 480 screen.
  EXPECT_EQ(GetTouchXPos(), 320);
  EXPECT_EQ(GetTouchYPos(), 240);
  // The slots of MouseSubsysData hold pointers to the driver's variables, so the values are read
  // through them; slot 5 leads to the port number.
  EXPECT_EQ(*static_cast<int *>(MouseSubsysData[5]), 4);
  EXPECT_EQ(*static_cast<DWORD *>(MouseSubsysData[9]), 3u);
  EXPECT_EQ(host::DebugName(ts_ReplySemaphore), "Touch Screen Wait Packet");
  const std::string report = SystemReport();
  EXPECT_NE(report.find("\nTouch Screen:\n  EloTouch (Point Mode)\n"), std::string::npos) << report;
}

TEST_F(FoundAt10, TurboTouchInStreamModeWithTheConfigurationOnly) {
  const std::string text = Probe(Panel(TouchModel::Turbo));
  EXPECT_EQ(text.find("TurboTouch:"), std::string::npos) << text;
  EXPECT_NE(text.find("Mouse configuration parameters:"), std::string::npos) << text;
  // ELO is tried before TurboTouch, so its failure is printed even though a controller is found in
  // the end.
  EXPECT_NE(text.find("Touch Screen: failed after state 2\n"), std::string::npos)
      << "the ELO probe came first: " << text;
  EXPECT_EQ(ts_GetType(), 2);
  EXPECT_EQ(ts_GetMode(), 1);
  EXPECT_EQ(host::DebugName(ts_ReplySemaphore), "Turbo Touch Screen Wait Packet");
  const std::string report = SystemReport();
  EXPECT_NE(report.find("\nTouch Screen:\n  TurboTouch (Stream Mode)\n"), std::string::npos)
      << report;
}

TEST_F(Found, ThreeMInPointModeSilentlyAtLevelZero) {
  EXPECT_EQ(Probe(Panel(TouchModel::ThreeM)), "");
  EXPECT_EQ(ts_GetType(), 3);
  EXPECT_EQ(ts_GetMode(), 2);
  EXPECT_EQ(host::DebugName(ts_ReplySemaphore), "3M Touch Screen Wait Packet");
  const auto commands = host::TouchPanelCommands();
  // The ELO and TurboTouch probes have already sent commands down the same line, so only the last
  // four belong to the 3M set-up. The size check keeps end() - 4 inside the vector. Each command
  // starts with byte 1 and ends with a carriage return (13).
  ASSERT_GE(commands.size(), 4u);
  const std::vector<Bytes> tail(commands.end() - 4, commands.end());
  EXPECT_EQ(tail, (std::vector<Bytes>{
                      {1, 'Z', 13}, {1, 'O', 'I', 13}, {1, 'F', 'T', 13}, {1, 'M', 'D', 'U', 13}}));
}

TEST_F(Found, ThreeMWithoutAnAnswerToMduRunsInStreamMode) {
  Probe(Panel(TouchModel::ThreeM, TouchFault::NoMdu));
  // A missing answer to "MDU" does not fail the probe: the controller is kept as type 3 and falls
  // back from point to stream mode.
  EXPECT_EQ(ts_GetType(), 3);
  EXPECT_EQ(ts_GetMode(), 1);
  const std::string report = SystemReport();
  EXPECT_NE(report.find("  3M Touch (Stream Mode)\n"), std::string::npos) << report;
}

TEST_F(FoundAt10, NothingAnswersOnASilentLine) {
  // Manual time makes the whole search exact: 100 + 3200 + 2400 + 2400 = 8100 ms. A changed
  // time-out or number of attempts in one of the three probes changes this sum.
  const std::uint64_t start = host::ClockNowMs();
  const std::string text = Probe(Panel(TouchModel::Elo, TouchFault::Silent));
  EXPECT_NE(text.find("Touch Screen: failed after state 2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("3M Touch Screen: failed after state 2\n"), std::string::npos) << text;
  // ELO: 100 ms and four waits; TurboTouch and 3M: three attempts each.
  EXPECT_EQ(host::ClockNowMs() - start, 100u + 4 * 800 + 3 * 800 + 3 * 800);
  EXPECT_EQ(ts_GetType(), 0);
  EXPECT_EQ(descriptor_.GetDeviceType, nullptr);
  EtsKernelInfo kernel;
  EtsGetSystemInfo(&kernel, nullptr);
  // With no device found, the driver must not leave its record in the kernel's list.
  for (EtsSubsysRecord *r = kernel.SubsysList; r; r = r->Next)
    EXPECT_NE(r->Id, kMouseSubsysDataId);
  EXPECT_EQ(ts_Port, nullptr) << "closed again";
}

TEST_F(FoundAt10, AFailedSelfTestIsPrintedAndTheControllerNotUsed) {
  host::TouchPanelConfig panel = Panel(TouchModel::Elo, TouchFault::Diagnostic);
  panel.diagnosticCode = 0x5A;
  const std::string text = Probe(panel);
  EXPECT_NE(text.find("Controller power-on diagnostics failed - code 5Ah\n"), std::string::npos)
      << text;
  EXPECT_EQ(ts_GetType(), 0);
}

// Makes COM4, where the panel is, the host communication port as well. Level 30 matters here: a
// search would print its "trying serial port" line, so the missing text means that none took
// place.
class HostPort : public Found {
  std::string MachineExtra() const override {
    return "[MessageLevels]\nMouse=30\n[Kernel]\nHostCommPort=4\n";
  }
};

TEST_F(HostPort, TheHostCommunicationPortIsNeverSearched) {
  const std::string text = Probe(Panel(TouchModel::Elo));
  EXPECT_EQ(text.find("trying serial port"), std::string::npos) << text;
  EXPECT_EQ(ts_GetType(), 0);
  // Not one command may reach the panel, since bytes sent by a probe would disturb the host's own
  // traffic on that port.
  EXPECT_TRUE(host::TouchPanelCommands().empty());
}

TEST_F(FoundAt30, ABadChecksumLetsTheWaitRunOutAfter800Ms) {
  ASSERT_TRUE(host::TouchPanelStart(Panel(TouchModel::Elo, TouchFault::BadChecksum)));
  // ts_Probe is called directly and the hook does not run, so the message level is set by hand.
  PcMouseMessageLevel = 30;
  int found = -1;
  std::uint64_t start = host::ClockNowMs();
  host::ConsoleCapture capture;
  RunOnClock([&] { found = ts_Probe(4); });
  const std::string text = capture.Stop();
  EXPECT_EQ(found, 0);
  // The fill and 100 ms, then four receives of 800 ms each.
  EXPECT_EQ(host::ClockNowMs() - start, 100u + 4 * 800);
  EXPECT_NE(text.find("Touch: error\n"), std::string::npos) << text;
  // Four receives run out, 3300 ms in all with the first 100, yet the panel sees a single 'a'
  // frame: the probe goes on waiting without sending the command again.
  EXPECT_EQ(host::TouchPanelCommands(), (std::vector<Bytes>{{'a', 0, 0, 0, 0, 0, 0, 0}}))
      << "the controller got the frame and answered it";
}

TEST_F(Found, HeldTurboTouchesGiveOneDownAndLiftingOneUpAtTheLastPosition) {
  Probe(Panel(TouchModel::Turbo));
  ASSERT_EQ(ts_GetType(), 2);
  PointerLog log;
  // The log starts from the middle of the screen, the position the hook leaves.
  log.Start(320, 240);
  host::TouchPanelPress(100, 200);
  Advance(300); // reports every 10 ms
  // Moves the held touch. This must not count as a second press, so the log still has to end with
  // one down and one up.
  host::TouchPanelPress(150, 250);
  Advance(300);
  host::TouchPanelRelease();
  Advance(50);
  auto settled = [&] { return log.Buttons().size() >= 2; };
  // Manual time has already passed, but the driver thread still needs real time to deliver the
  // events. The loop gives it up to 500 * 10 ms = 5 s.
  for (int i = 0; i < 500 && !settled(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto buttons = log.Buttons();
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(buttons[0].buttons, 1u);
  EXPECT_EQ(buttons[1].buttons, 0u);
  // One pixel of tolerance covers the rounding from screen to raw units and back.
  EXPECT_NEAR(buttons[0].x, 100, 1);
  EXPECT_NEAR(buttons[0].y, 200, 1);
  // The up event carries the position of the first press, about (100, 200), although the touch had
  // moved to (150, 250) before it was lifted.
  EXPECT_EQ(buttons[1].x, buttons[0].x) << "up where the touch went down";
  EXPECT_EQ(buttons[1].y, buttons[0].y);
}

// What the controller is told at set-up, for each kind of calibration file.
struct CalibCase {
  const char *what;
  std::string file; // empty: no file
  int result;
  bool kept;
  std::vector<Bytes> commands;
  const char *message;
};

// Builds a file from a size word, low byte first, and length bytes of the record. The two are
// separate so that a test can make them disagree: size 16 with 11 bytes is a file cut short. The
// length is passed on because the record may contain zero bytes.
std::string File(std::uint16_t size, const std::uint8_t *record, std::size_t length) {
  std::string file = {static_cast<char>(size & 0xFF), static_cast<char>(size >> 8)};
  file.append(reinterpret_cast<const char *>(record), length);
  return file;
}

TEST_F(FoundAt30, EloSetUpForEachCalibrationFile) {
  Probe(Panel(TouchModel::Elo));
  ASSERT_EQ(ts_GetType(), 1);
  EloCalibRecord record = {kEloCalibFormat, 640, 480, 3790, 310, 360, 3690, 1, 0};
  std::uint8_t good[kEloCalibSize];
  EncodeEloCalib(record, good);
  // Changed only after good was encoded, so the two buffers differ in the screen size alone.
  record.width = 800;
  record.height = 600;
  std::uint8_t other[kEloCalibSize];
  EncodeEloCalib(record, other);
  const Bytes mode = {'M', 0, 0x45, 0x0E, 0, 0, 0, 0}, quiet = {'Q', 2, 0, 0, 0, 0, 0, 0},
              format = {'4', 0, 0, 0, 0, 0, 0, 0};
  // The mode, quiet and format commands go out whatever the file holds, and the result is 1 in
  // each row. Only a valid file adds the eight commands that follow, with numbers low byte first:
  // 0xCE, 0x0E is 3790 and 0x80, 0x02 is 640. A file that is refused is deleted.
  const CalibCase cases[] = {
      {"missing", "", 1, false, {mode, quiet, format}, ""},
      {"old size",
       File(14, good, 14),
       1,
       false,
       {mode, quiet, format},
       "Touch Screen: old calibration file\n"},
      {"other screen",
       File(16, other, 16),
       1,
       false,
       {mode, quiet, format},
       "Touch Screen: invalid calibration file\n"},
      {"short",
       File(16, good, 11),
       1,
       false,
       {mode, quiet, format},
       "Touch Screen: invalid calibration file\n"},
      {"valid",
       File(16, good, 16),
       1,
       true,
       {mode,
        quiet,
        format,
        {'C', 'X', 0xCE, 0x0E, 0x36, 0x01, 0, 0},
        {'C', 'Y', 0x68, 0x01, 0x6A, 0x0E, 0, 0},
        {'c', 'S', 0, 0, 0, 0, 0, 0},
        {'C', 'S', 1, 0, 0, 0, 0, 0},
        {'S', 'X', 0, 0, 0x80, 0x02, 0, 0},
        {'S', 'Y', 0, 0, 0xE0, 0x01, 0, 0},
        {'s', 'S', 0, 0, 0, 0, 0, 0},
        {'S', 'S', 0, 0, 0, 0, 0, 0}},
       ""},
  };
  for (const CalibCase &c : cases) {
    std::filesystem::remove(Host("flash/calib"));
    if (!c.file.empty())
      Put("flash/calib", c.file);
    // The probe left the controller in state 3; each row starts the set-up from state 2 again,
    // with an empty command list so that only its own commands are compared.
    ts_SetStatus(2);
    host::TouchPanelClearCommands();
    int result = -1;
    host::ConsoleCapture capture;
    RunOnClock([&] { result = ts_Config(640, 480); });
    EXPECT_EQ(capture.Stop(), c.message) << c.what;
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(Exists("flash/calib"), c.kept) << c.what;
    EXPECT_EQ(host::TouchPanelCommands(), c.commands) << c.what;
  }
}

TEST_F(FoundAt30, TurboTouchSetUpForEachCalibrationFile) {
  Probe(Panel(TouchModel::Turbo));
  ASSERT_EQ(ts_GetType(), 2);
  TurboCalibRecord record = {
      640, 480, {-900, 1000, 900, 1000, 900, -1000, -900, -1000, 2048, 2050}};
  std::uint8_t good[kTurboCalibSize];
  EncodeTurboCalib(record, good);
  record.width = 800;
  std::uint8_t other[kTurboCalibSize];
  EncodeTurboCalib(record, other);
  // The hex escape ends at 'g', which is no hex digit. The ten values follow the carriage return
  // as four hex digits each, negative ones in two's complement: -900 is FC7C and -1000 is FC18.
  std::string frame = "\x01g\r";
  for (const char *value :
       {"FC7C", "03E8", "0384", "03E8", "0384", "FC18", "FC7C", "FC18", "0800", "0802"})
    frame += value;
  // Unlike ELO, a refused file makes the set-up return 0, and nothing is sent. A missing file is
  // no error: the result is 1, also without commands.
  const CalibCase cases[] = {
      {"missing", "", 1, false, {}, ""},
      {"old size", File(46, good, 44), 0, false, {}, "Touch Screen: old calibration file\n"},
      {"other screen",
       File(44, other, 44),
       0,
       false,
       {},
       "Touch Screen: invalid calibration file\n"},
      {"short", File(44, good, 30), 0, false, {}, "Touch Screen: invalid calibration file\n"},
      {"valid", File(44, good, 44), 1, true, {Bytes(frame.begin(), frame.end()), {1, 'E', 13}}, ""},
  };
  for (const CalibCase &c : cases) {
    std::filesystem::remove(Host("flash/Turbocalib"));
    if (!c.file.empty())
      Put("flash/Turbocalib", c.file);
    ts_SetStatus(2);
    host::TouchPanelClearCommands();
    int result = -1;
    host::ConsoleCapture capture;
    // Runs on the moving clock because the set-up may wait for the controller's replies.
    RunOnClock([&] { result = tsTurbo_Config(640, 480); });
    EXPECT_EQ(capture.Stop(), c.message) << c.what;
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(Exists("flash/Turbocalib"), c.kept) << c.what;
    EXPECT_EQ(host::TouchPanelCommands(), c.commands) << c.what;
  }
}

} // namespace
