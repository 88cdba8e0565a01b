// The calibration page against the host's touch panel on manual time: a
// finger touches each target where the page shows it (and lifts at its
// beep); the calibration file holds what the test computes from the
// sensor's readings at the targets, the beeps last 200 ms, and touches land
// where they are made, also after a new boot has loaded the file. A
// controller that falls silent half-way leaves no file and a working touch.
#include <gtest/gtest.h>

#include "host/gui/peg.h"
#include "host/hw/speaker.h"
#include "setup/drivers/touch_internal.h"
#include "setup/pages/calib_page.h"
#include "setup/pages/sys_page_font.h"
#include "tests/host/gui/gui_fixture.h"
#include "tests/setup/drivers/touch_fixture.h"

namespace {

using host::TouchModel;

struct Kit : GuiTest {
  using GuiTest::Reset;
  void TestBody() override {}
};

using Point = ScreenPoint;

// Little-endian bytes, written here rather than by the product's encoder.
struct Bytes : std::string {
  void U16(int v) {
    push_back(static_cast<char>(v & 0xFF));
    push_back(static_cast<char>((v >> 8) & 0xFF));
  }
  void U32(int v) {
    U16(v & 0xFFFF);
    U16((v >> 16) & 0xFFFF);
  }
};

class Calibration : public TouchTest {
protected:
  void SetUp() override {
    TouchTest::SetUp();
    Kit::Reset();
    InitSysPageFont();
    host::SpeakerReset();
  }
  void TearDown() override {
    Kit::Reset();
    TouchTest::TearDown();
  }

  void Boot(const host::TouchPanelConfig &panel) {
    panel_ = panel;
    ASSERT_TRUE(host::TouchPanelStart(panel));
    RunHook();
    ASSERT_NE(ts_GetType(), 0);
    log_.Start(GetTouchXPos(), GetTouchYPos());
  }

  // A new boot of a controller that kept nothing: the probe loads the file.
  void Reboot() {
    ts_ClosePort();
    ASSERT_TRUE(host::TouchPanelStart(panel_));
    int found = 0;
    RunOnClock([&] {
      found = panel_.model == TouchModel::Elo     ? ts_Probe(4)
              : panel_.model == TouchModel::Turbo ? tsTurbo_Probe(4)
                                                  : ts3M_Probe(4);
    });
    ASSERT_EQ(found, 1);
    // The probe puts the pointer back in the middle of the screen.
    std::lock_guard<std::mutex> l(log_.lock);
    log_.x = GetTouchXPos(), log_.y = GetTouchYPos();
  }

  // Runs DoCalib while a finger touches each target when it shows and lifts
  // at its beep (3M: 100 ms after touching); step runs before each clock step.
  bool Calibrate(const std::function<void()> &step = {}) {
    auto *page = new CalibPage();
    PegThing::Presentation()->Center(page);
    PegThing::Presentation()->Add(page);
    CalibFinger finger(panel_.model);
    std::atomic<bool> done{false};
    bool result = false;
    std::thread worker([&] {
      result = page->DoCalib();
      done = true;
    });
    const std::thread::id id = worker.get_id();
    while (!done) {
      Settle(id, &done);
      if (done)
        break;
      if (step)
        step();
      finger.Step();
      if (host::ClockWaiters() > 0)
        StepToNextWake();
      else
        std::this_thread::yield();
    }
    worker.join();
    touched_ = finger.touched;
    PegThing::Presentation()->DestroyThing(page);
    return result;
  }

  // A touch and its lifting; where the pointer went down.
  Point Touch(int x, int y) {
    const std::size_t before = log_.Buttons().size();
    host::TouchPanelPress(x, y);
    Advance(40);
    host::TouchPanelRelease();
    Advance(40);
    for (int i = 0; i < 2000 && log_.Buttons().size() < before + 2; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto events = log_.Buttons();
    if (events.size() < before + 2 || events[before].buttons != 1 ||
        events[before + 1].buttons != 0) {
      ADD_FAILURE() << "no touch and lift at " << x << "," << y;
      return {-1, -1};
    }
    return {events[before].x, events[before].y};
  }

  void ExpectTouchesLand(int within) {
    for (const Point p : {Point{320, 240}, Point{40, 30}, Point{600, 440}, Point{500, 100}}) {
      const Point at = Touch(p.x, p.y);
      EXPECT_NEAR(at.x, p.x, within) << p.x << "," << p.y;
      EXPECT_NEAR(at.y, p.y, within) << p.x << "," << p.y;
    }
  }

  void ExpectBeeps(std::size_t count) {
    const auto tones = host::SpeakerTones();
    ASSERT_EQ(tones.size(), count);
    for (const host::SpeakerTone &t : tones) {
      EXPECT_EQ(t.endMs - t.startMs, 200u);
      EXPECT_EQ(t.divisor, 570);
      EXPECT_EQ(t.mode, 0xB6);
    }
  }

  Point Raw(Point p) {
    Point raw;
    host::TouchPanelRaw(p.x, p.y, &raw.x, &raw.y);
    return raw;
  }

  host::TouchPanelConfig panel_;
  PointerLog log_;
  std::size_t touched_ = 0;
};

// The ELO file as the test works it out from the readings at the targets.
std::string EloFile(Point p1, Point p2, Point p3) {
  const int R = 639, B = 479, cx = R / 8, cy = B / 8;
  const double kx = static_cast<double>(p2.x - p1.x) / (6 * cx);
  const double ky = static_cast<double>(p2.y - p1.y) / (6 * cy - 1);
  auto stored = [](double v) { return static_cast<int>(v) < 1 ? 1 : static_cast<int>(v); };
  int xHigh = stored(p2.x + (R - 7 * cx) * kx), xLow = stored(p1.x - cx * kx);
  int yHigh = stored(p2.y + (B - 7 * cy) * ky), yLow = stored(p1.y - (cy + 1) * ky);
  const bool swap = std::abs(p3.x - p1.x) < std::abs(p3.y - p1.y);
  if (swap) {
    std::swap(xLow, yLow);
    std::swap(xHigh, yHigh);
  }
  Bytes file;
  for (int v : {16, 0x0100, 640, 480, xLow, xHigh, yLow, yHigh})
    file.U16(v);
  file.push_back(static_cast<char>(swap));
  file.push_back('\0');
  return file;
}

TEST_F(Calibration, EloTakesThreeTargetsOnSkewedAxes) {
  host::TouchPanelConfig panel = Panel(TouchModel::Elo);
  panel.xRawLeft = 3900, panel.xRawRight = 250; // x runs the other way
  panel.yRawTop = 0, panel.yRawBottom = 3600;   // the low y works out below 1
  Boot(panel);
  ASSERT_TRUE(Calibrate());
  EXPECT_EQ(touched_, 3u);
  const std::vector<Point> t = CalibTargets(TouchModel::Elo);
  const std::string expected = EloFile(Raw(t[0]), Raw(t[1]), Raw(t[2]));
  EXPECT_EQ(Get("flash/calib"), expected);
  EXPECT_EQ(static_cast<std::uint8_t>(expected[12]), 1) << "stored as 1";
  ExpectBeeps(3);
  EXPECT_EQ(TouchState, 3u);
  ExpectTouchesLand(2);
  Reboot();
  ExpectTouchesLand(2);
}

// The swap arithmetic is the kept one: it extrapolates each axis to the
// screen edges with the other axis' distances, so a swapped sensor lands a
// few pixels off towards the edges.
TEST_F(Calibration, EloOnSwappedAxesStoresTheExchange) {
  host::TouchPanelConfig panel = Panel(TouchModel::Elo);
  panel.swap = true;
  Boot(panel);
  ASSERT_TRUE(Calibrate());
  const std::vector<Point> t = CalibTargets(TouchModel::Elo);
  const std::string expected = EloFile(Raw(t[0]), Raw(t[1]), Raw(t[2]));
  EXPECT_EQ(Get("flash/calib"), expected);
  EXPECT_EQ(expected[16], 1) << "swap";
  Reboot();
  ExpectTouchesLand(10);
}

TEST_F(Calibration, TurboTouchAveragesFiveTargetsOnSwappedSkewedAxes) {
  host::TouchPanelConfig panel = Panel(TouchModel::Turbo);
  panel.swap = true;
  panel.xRawLeft = 300, panel.xRawRight = 3700;
  panel.yRawTop = 3900, panel.yRawBottom = 500;
  Boot(panel);
  ASSERT_TRUE(Calibrate());
  EXPECT_EQ(touched_, 5u);
  const std::vector<Point> t = CalibTargets(TouchModel::Turbo);
  const Point tl = Raw(t[0]), tr = Raw(t[1]), c = Raw(t[2]), bl = Raw(t[3]), br = Raw(t[4]);
  Bytes expected;
  expected.U16(44);
  expected.U16(640);
  expected.U16(480);
  for (const Point p : {bl, br, tr, tl}) {
    expected.U32(p.x - c.x);
    expected.U32(p.y - c.y);
  }
  expected.U32(c.x);
  expected.U32(c.y);
  EXPECT_EQ(Get("flash/Turbocalib"), expected);
  ExpectBeeps(5);
  ExpectTouchesLand(2);
  Reboot();
  ExpectTouchesLand(2);
}

TEST_F(Calibration, ThreeMTakesTwoPointsAndKeepsTheCalibrationItself) {
  host::TouchPanelConfig panel = Panel(TouchModel::ThreeM);
  panel.xRawLeft = 1500, panel.xRawRight = 15000;
  panel.yRawTop = 14000, panel.yRawBottom = 2000;
  Boot(panel);
  ASSERT_TRUE(Calibrate());
  EXPECT_EQ(touched_, 2u);
  EXPECT_FALSE(Exists("flash/calib"));
  EXPECT_FALSE(Exists("flash/Turbocalib"));
  ExpectBeeps(2);
  const auto commands = host::TouchPanelCommands();
  EXPECT_EQ(commands.back(), (std::vector<std::uint8_t>{1, 'C', 'X', 13}));
  ExpectTouchesLand(2);
}

// Cut off after the first command of the procedure (ELO: the mode query
// was answered, setting it is not) or from its start (TurboTouch: 'D', 3M:
// "CX"), then back. Each in a process of its own: a boot installs the driver
// once.
class SilentHalfWay : public Calibration, public ::testing::WithParamInterface<TouchModel> {};

TEST_P(SilentHalfWay, LeavesNoFileAndAWorkingTouch) {
  const TouchModel model = GetParam();
  const std::size_t answered = model == TouchModel::Elo ? 1 : 0;
  Boot(Panel(model));
  host::TouchPanelClearCommands();
  if (answered == 0)
    host::TouchPanelSetFault(host::TouchFault::Silent);
  const bool result = Calibrate([&] {
    if (host::TouchPanelCommands().size() == answered)
      host::TouchPanelSetFault(host::TouchFault::Silent);
  });
  EXPECT_FALSE(result);
  EXPECT_EQ(touched_, 0u);
  EXPECT_FALSE(Exists("flash/calib"));
  EXPECT_FALSE(Exists("flash/Turbocalib"));
  EXPECT_EQ(TouchState, 3u);
  host::TouchPanelSetFault(host::TouchFault::None);
  EXPECT_NE(Touch(320, 240).x, -1) << "the touch still reaches the pointer";
}

INSTANTIATE_TEST_SUITE_P(Each, SilentHalfWay,
                         ::testing::Values(TouchModel::Elo, TouchModel::Turbo, TouchModel::ThreeM),
                         [](const ::testing::TestParamInfo<TouchModel> &info) {
                           return std::string(info.param == TouchModel::Elo     ? "Elo"
                                              : info.param == TouchModel::Turbo ? "Turbo"
                                                                                : "ThreeM");
                         });

} // namespace
