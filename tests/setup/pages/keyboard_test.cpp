// The keyboard handler: key event records raised through the kernel's
// keyboard chain, as the viewer's input socket raises them, against the
// key messages on the kit's queue. The test thread stands for the GUI
// thread and takes the messages itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/gui/peg.h"
#include "host/kernel/kernel.h"
#include "setup/pages/keyboard.h"
#include "tests/setup/pages/pc_keys.h"

namespace {

// The hook the handler calls after each post: counts the calls and what was
// queued at the time (the test links with --wrap for it).
int gPolicyCalls = 0;
// Queue length at the latest call only; Take compares it with the number of messages it removed.
std::size_t gQueuedAtPolicy = 0;

} // namespace

// The linker's --wrap option sends calls of a symbol to the same name with __wrap_ in front, here
// the mangled name of TestRemotePolicy(). C linkage keeps this name from being mangled again, and
// the definition stands outside the unnamed namespace because names in there are not visible to
// the linker. A change to the hook's name or parameters changes the mangled name, so this one and
// the link option must follow.
extern "C" void __wrap__Z16TestRemotePolicyv() {
  ++gPolicyCalls;
  gQueuedAtPolicy = PegThing::MessageQueue()->Size();
}

namespace {

// Bits of a console key record's control key state. The two Ctrl bits together are 0x000C, the
// value the steps further down expect whichever Ctrl is held.
constexpr DWORD kShift = 0x0010, kCaps = 0x0080, kNumLock = 0x0020, kEnhanced = 0x0100,
                kLeftCtrl = 0x0008, kRightCtrl = 0x0004;

// Events that reach the callback registered behind the handler.
int gPassedOn = 0;
// Passes the record on as the handler must, so the chain's result stays ETS_CB_PASS_ON.
int CountPassedOn(_ETS_INPUT_RECORD *, unsigned long) {
  ++gPassedOn;
  return ETS_CB_PASS_ON;
}

// The parts of a queued message that differ between keys: key comes from the message's data and
// state from words[1]. Take checks the remaining parts itself.
struct Posted {
  WORD type;
  SHORT key;
  DWORD state;
  bool operator==(const Posted &o) const {
    return type == o.type && key == o.key && state == o.state;
  }
};

std::string Show(const std::vector<Posted> &list) {
  std::string out;
  char item[48];
  for (const Posted &p : list) {
    std::snprintf(item, sizeof item, "{%#x %#x %#lx} ", p.type, static_cast<unsigned>(p.key),
                  static_cast<unsigned long>(p.state));
    out += item;
  }
  return out.empty() ? "nothing" : out;
}

class KeyboardHandler : public ::testing::Test {
protected:
  void SetUp() override {
    PegThing::MessageQueue()->Clear();
    PegThing::MessageQueue()->BeginRun();
    // The order of registration matters: the counter goes in second so that it sees just the
    // records the handler lets through.
    ASSERT_EQ(EtsRegisterCallback(ETS_CB_KEYBOARD, HmiKeyboardHandler, 0, 1), 1);
    ASSERT_EQ(EtsRegisterCallback(ETS_CB_KEYBOARD, CountPassedOn, 0, 1), 1);
    // Scan code 0 posts no message, but as a plain record without modifier bits it resets what the
    // handler remembers. Take then leaves the queue and both hook counters empty for the test.
    Raise(true, 0, 0, 0); // forget the Shift and Ctrl of an earlier test
    Take();
  }
  void TearDown() override {
    EtsRegisterCallback(ETS_CB_KEYBOARD, CountPassedOn, 0, 0);
    EtsRegisterCallback(ETS_CB_KEYBOARD, HmiKeyboardHandler, 0, 0);
    PegThing::MessageQueue()->EndRun();
    PegThing::MessageQueue()->Clear();
  }

  // One record as the viewer sends it; every record is passed on.
  static void Raise(bool down, WORD vk, WORD scan, DWORD state) {
    // The count must grow by exactly one, so a handler that swallowed a record or broke the chain
    // would fail here, whatever it posted.
    const int before = gPassedOn;
    EXPECT_EQ(RaiseKeyRecord(down, vk, scan, state), ETS_CB_PASS_ON);
    EXPECT_EQ(gPassedOn, before + 1);
  }
  static void Press(WORD vk, WORD scan, DWORD state) {
    Raise(true, vk, scan, state);
    Raise(false, vk, scan, state);
  }

  // Everything queued since the last call; each post was followed by one
  // call of the policy hook with the message already queued.
  static std::vector<Posted> Take() {
    std::vector<Posted> out;
    PegMessage m;
    while (PegThing::MessageQueue()->Pop(&m, false)) {
      // The handler names neither a target nor a source.
      EXPECT_EQ(m.target, nullptr);
      EXPECT_EQ(m.source, nullptr);
      EXPECT_EQ(m.words[0], 0u);
      out.push_back({m.type, m.data, m.words[1]});
    }
    EXPECT_EQ(gPolicyCalls, static_cast<int>(out.size()));
    if (!out.empty()) {
      // Nothing is popped between the posts, so the last hook call must have seen the full queue.
      // For a press and a release that is 2; a hook called before its post would have seen 1.
      EXPECT_EQ(gQueuedAtPolicy, out.size()) << "the hook runs after the post";
    }
    // Reset so that the next call counts only its own messages. A test that raises keys must call
    // Take before it compares the next result.
    gPolicyCalls = 0;
    gQueuedAtPolicy = 0;
    return out;
  }
};

// Both columns of every scan code: unshifted, with Shift, with Caps Lock.
TEST_F(KeyboardHandler, EveryScanCodeInBothColumns) {
  // One row for each scan code from 0 to 88, holding the plain and the shifted value. A row left
  // at 0 means that the key posts nothing, as with 76, the keypad 5.
  std::vector<std::pair<SHORT, SHORT>> rows(89, {0, 0});
  auto legends = [&](int first, const char *plain, const char *shifted) {
    for (int i = 0; plain[i]; ++i)
      rows[first + i] = {plain[i], shifted[i]};
  };
  // The printed legends go in first, because the calls after this loop overwrite the rows where
  // the handler gives something else.
  for (const PcLegendRun &run : kPcLegends)
    legends(run.firstScan, run.plain, run.shifted);
  // Where the keys give other than their legends.
  legends(41, "`", "`");
  legends(55, "*", "*");
  legends(74, "-", "_");
  legends(78, "+", "+");
  auto same = [&](int row, SHORT value) { rows[row] = {value, value}; };
  // Esc, Backspace, Tab and Enter give their ASCII control codes. Keys without a character get
  // values from 0x258 up, which cannot be confused with one.
  same(1, 0x1B);
  same(14, 0x08);
  same(15, 0x09);
  same(28, 0x0D);
  same(29, 0x263);
  same(42, 0x264);
  same(54, 0x264);
  same(56, 0x262);
  same(58, 0x265);
  // Scan codes 59 to 68 run on from 0x28A, so F10 is 0x28A + 9 = 0x293. F11 and F12 have scan
  // codes apart from these but continue the values with 0x294 and 0x295.
  for (int f = 0; f < 10; ++f)
    same(59 + f, static_cast<SHORT>(0x28A + f));
  same(69, 0x266);
  same(70, 0x267);
  // These are the keypad's navigation values, expected even with the Num Lock bit set, since the
  // loop sends virtual key 0. The digits depend on the virtual key, as the next test shows.
  same(71, 0x25A);
  same(72, 0x25E);
  same(73, 0x25C);
  same(75, 0x260);
  same(77, 0x261);
  same(79, 0x25B);
  same(80, 0x25F);
  same(81, 0x25D);
  same(82, 0x259);
  same(83, 0x258);
  same(87, 0x294);
  same(88, 0x295);

  for (WORD scan = 0; scan < 89; ++scan) {
    SCOPED_TRACE(scan);
    const auto [plain, shifted] = rows[scan];
    for (DWORD state : {DWORD{0}, kShift, kCaps, kNumLock}) {
      Press(0, scan, state);
      // Caps Lock picks the shifted column for every key, not for letters alone: scan code 74
      // gives '_' with either bit. Num Lock does not change the column.
      const SHORT value = (state & (kShift | kCaps)) ? shifted : plain;
      const std::vector<Posted> expected =
          value ? std::vector<Posted>{{PM_KEY, value, state}, {PM_KEY_RELEASE, value, state}}
                : std::vector<Posted>{};
      const std::vector<Posted> posted = Take();
      EXPECT_EQ(posted, expected) << "state " << state << ": " << Show(posted);
    }
  }
}

TEST_F(KeyboardHandler, KeypadCtrlPrintAndTheRememberedModifiers) {
  // One record and the messages it must cause. The steps build on each other, as the handler
  // carries Shift and Ctrl from one record to the next, so moving or removing one can change what
  // later ones expect.
  struct Step {
    const char *what;
    bool down;
    WORD vk, scan;
    DWORD state;
    std::vector<Posted> posted;
  };
  // An ordinary record sets the remembered Shift and Ctrl from its own state. An extended one is
  // posted with the remembered bits alone: after left Shift went down, Up arrives with 0x0010
  // though its record lacks it, and Caps Lock is dropped. The extended right Ctrl press therefore
  // posts state 0, and only the V after it brings 0x000C. With Ctrl, the presses of C, X and V
  // become copy, cut and paste, while the release stays a key release; Shift adds its bit, 0x000C
  // + 0x0010 = 0x001C.
  const Step steps[] = {
      {"keypad 7, Num Lock on", true, 0x67, 0x47, kNumLock, {{PM_KEY, '7', kNumLock}}},
      {"keypad 7, Num Lock off", true, 0x24, 0x47, 0, {{PM_KEY, 0x25A, 0}}},
      {"keypad 5, Num Lock off", true, 0x0C, 0x4C, 0, {}},
      {"keypad 5, Num Lock on", true, 0x65, 0x4C, kNumLock, {{PM_KEY, '5', kNumLock}}},
      {"keypad 0", true, 0x60, 0x52, kNumLock, {{PM_KEY, '0', kNumLock}}},
      {"keypad point", true, 0x6E, 0x53, kNumLock, {{PM_KEY, '.', kNumLock}}},
      {"keypad 1 with Shift: the shifted column",
       true,
       0x61,
       0x4F,
       kShift,
       {{PM_KEY, '!', kShift}}},
      {"keypad minus", true, 0x6D, 0x4A, kShift, {{PM_KEY, '_', kShift}}},
      {"scan code 89", true, 0, 89, 0, {}},
      {"scan code 127", true, 0, 127, 0, {}},
      {"the break bit is ignored", true, 0, 0x80 | 2, 0, {{PM_KEY, '1', 0}}},
      {"Print", true, 0x2A, 0x37, kEnhanced, {{PM_KEY, 0x268, 0}}},
      {"Print released", false, 0x2A, 0x37, kEnhanced, {{PM_KEY_RELEASE, 0x268, 0}}},

      {"left Shift down", true, 0x10, 42, kShift, {{PM_KEY, 0x264, kShift}}},
      {"Up of the extended block: Shift remembered",
       true,
       0x26,
       0x48,
       kEnhanced,
       {{PM_KEY, 0x25E, kShift}}},
      {"keypad slash with Caps Lock: only the remembered bits",
       true,
       0x6F,
       0x35,
       kEnhanced | kCaps,
       {{PM_KEY, '?', kShift}}},
      {"left Shift up", false, 0x10, 42, 0, {{PM_KEY_RELEASE, 0x264, 0}}},
      {"Up again: no Shift", true, 0x26, 0x48, kEnhanced, {{PM_KEY, 0x25E, 0}}},
      {"keypad slash with Caps Lock, no Shift",
       true,
       0x6F,
       0x35,
       kEnhanced | kCaps,
       {{PM_KEY, '/', 0}}},

      {"left Ctrl down", true, 0x11, 29, kLeftCtrl, {{PM_KEY, 0x263, 0x000C}}},
      {"Ctrl+C", true, 'C', 46, kLeftCtrl, {{PM_COPY, 'c', 0x000C}}},
      {"Ctrl+C released", false, 'C', 46, kLeftCtrl, {{PM_KEY_RELEASE, 'c', 0x000C}}},
      {"Ctrl+X", true, 'X', 45, kLeftCtrl, {{PM_CUT, 'x', 0x000C}}},
      {"Ctrl+Shift+V", true, 'V', 47, kLeftCtrl | kShift, {{PM_PASTE, 'V', 0x001C}}},
      {"Ctrl+A", true, 'A', 30, kLeftCtrl, {{PM_KEY, 'a', 0x000C}}},
      {"Delete with Ctrl remembered", true, 0x2E, 0x53, kEnhanced, {{PM_KEY, 0x258, 0x000C}}},
      {"left Ctrl up", false, 0x11, 29, 0, {{PM_KEY_RELEASE, 0x263, 0}}},
      {"right Ctrl down (extended)", true, 0x11, 29, kEnhanced | kRightCtrl, {{PM_KEY, 0x263, 0}}},
      {"right Ctrl+V", true, 'V', 47, kRightCtrl, {{PM_PASTE, 'v', 0x000C}}},
      {"Ctrl gone", true, 'V', 47, 0, {{PM_KEY, 'v', 0}}},
  };
  for (const Step &s : steps) {
    // A single record rather than Press, so that a modifier can stay down over several steps.
    Raise(s.down, s.vk, s.scan, s.state);
    const std::vector<Posted> posted = Take();
    EXPECT_EQ(posted, s.posted) << s.what << ": " << Show(posted);
  }
}

} // namespace
