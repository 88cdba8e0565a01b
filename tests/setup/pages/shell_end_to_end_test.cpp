// End to end: setup boots on temporary drives C: and D: with the System
// Manager kept on screen, and is driven only by key records written to the
// panel's input socket as the viewer writes them: the settings notebook, the
// maintenance password, the shell, typed commands, Close. What the panel
// shows is read from its shared framebuffer file (the shell's lines by the
// glyphs of its font); screenshots come from it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/gui/peg_color.h"
#include "host/gui/png_writer.h"
#include "host/gui/shared_framebuffer.h"
#include "host/gui/viewer_protocol.h"
#include "host/kernel/program_starter.h"
#include "setup/pages/images.h"
#include "tests/setup/pages/pc_keys.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kWatchdog = std::chrono::seconds(60);

std::string Read(const fs::path &path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// One picture of the shared framebuffer.
struct Picture {
  std::uint32_t frame = 0;
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
  std::uint8_t palette[256][3] = {};

  // The rows top..bottom-1, to compare parts of the screen.
  std::vector<std::uint8_t> Rows(int top, int bottom) const {
    return std::vector<std::uint8_t>(pixels.begin() + top * width, pixels.begin() + bottom * width);
  }
  bool Save(const std::string &name) const {
    return host::gui::WritePalettePng(name.c_str(), width, height, pixels.data(), palette);
  }
  // Whether a line of the terminal shows text: its glyphs in the shell's
  // font, white on black, cell for cell.
  bool ShowsText(const std::string &text) const {
    struct Dot {
      int x, y;
      COLORVAL colour;
    };
    std::vector<Dot> dots, blanks; // the white ones first: most places fail at once
    int x = 0;
    for (const unsigned char c : text) {
      const int from = courier.offsets[c - courier.firstChar];
      const int to = courier.offsets[c - courier.firstChar + 1];
      for (int y = 0; y < courier.height; ++y)
        for (int bit = from; bit < to; ++bit) {
          const bool ink = courier.data[y * courier.bytesPerLine + bit / 8] & (0x80 >> (bit % 8));
          (ink ? dots : blanks).push_back(Dot{x + bit - from, y, ink ? WHITE : BLACK});
        }
      x += to - from;
    }
    dots.insert(dots.end(), blanks.begin(), blanks.end());
    for (int top = 0; top + courier.height <= height; ++top)
      for (int left = 0; left + x <= width; ++left) {
        bool same = true;
        for (std::size_t i = 0; same && i < dots.size(); ++i)
          same = pixels[(top + dots[i].y) * width + left + dots[i].x] == dots[i].colour;
        if (same)
          return true;
      }
    return false;
  }
};

// A key of the PC keyboard as the viewer sends it: virtual-key code, set-1
// scan code, the character of the unshifted legend (what SDL reports).
struct ViewerKey {
  std::uint16_t vk, scan, character;
  bool extended;
};

constexpr ViewerKey kEnterKey{0x0D, 0x1C, 13, false};
constexpr ViewerKey kEscKey{0x1B, 0x01, 27, false};
constexpr ViewerKey kF3Key{0x72, 0x3D, 0, false};
constexpr ViewerKey kF4Key{0x73, 0x3E, 0, false};
constexpr ViewerKey kPageUpKey{0x21, 0x49, 0, true};

// The viewer's virtual-key codes of the punctuation keys by scan code.
std::uint16_t PunctuationVk(int scan) {
  struct Row {
    int scan;
    std::uint16_t vk;
  } static const rows[] = {{0x0C, 0xBD}, {0x0D, 0xBB}, {0x1A, 0xDB}, {0x1B, 0xDD},
                           {0x27, 0xBA}, {0x28, 0xDE}, {0x2B, 0xDC}, {0x33, 0xBC},
                           {0x34, 0xBE}, {0x35, 0xBF}, {0x39, 0x20}};
  for (const Row &row : rows)
    if (row.scan == scan)
      return row.vk;
  return 0;
}

class ShellEndToEnd : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/panel-shell-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base_ = pattern;
    fs::create_directory(base_ / "flash");
    fs::create_directory(base_ / "disk2");
    std::ofstream(base_ / "machine.ini") << "[Drives]\nC=flash\nD=disk2\n[Display]\n"
                                            "SharedFile=screen.fb\nInputSocket=input.sock\n";
    std::string record(200, '\0');
    record.replace(100, 4, "skip"); // the System Manager stays on screen
    std::ofstream(base_ / "flash" / "start.arg", std::ios::binary) << record;
    std::ofstream(base_ / "flash" / "ACCESS.INI") << "[SystemManager]\r\nPassword=Open7\r\n";
    std::ofstream(base_ / "flash" / "A.TXT", std::ios::binary) << "alpha\n";
  }
  void TearDown() override {
    if (socket_ >= 0)
      close(socket_);
    if (setup_.Started())
      setup_.Kill();
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }

  // Boots setup and connects to its input socket once the screen is shared.
  void Boot() {
    host::ProgramStart start;
    start.program = PANEL_SETUP;
    start.folder = (base_ / "flash").string();
    start.environment = {"PANEL_MACHINE=" + (base_ / "machine.ini").string()};
    start.captureOutput = true;
    setup_ = host::ChildProgram::Start(start);
    ASSERT_TRUE(setup_.Started());
    sockaddr_un address;
    ASSERT_TRUE(host::gui::ViewerSocketAddress((base_ / "input.sock").string(), &address));
    const auto end = Clock::now() + kWatchdog;
    while (socket_ < 0 && Clock::now() < end) {
      int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      ASSERT_GE(fd, 0);
      if (Shot().frame > 0 &&
          connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
        socket_ = fd;
        break;
      }
      close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GE(socket_, 0) << setup_.Output() << setup_.Errors();
  }

  // The framebuffer file as it is now; frame 0 while it is not complete.
  Picture Shot() const {
    Picture picture;
    const int fd = open((base_ / "screen.fb").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      return picture;
    host::gui::SharedFramebufferHeader header;
    if (pread(fd, &header, sizeof header, 0) == ssize_t(sizeof header) &&
        std::memcmp(header.magic, host::gui::kSharedFramebufferMagic, sizeof header.magic) == 0) {
      picture.pixels.resize(std::size_t(header.width) * header.height);
      if (pread(fd, picture.pixels.data(), picture.pixels.size(), sizeof header) ==
          ssize_t(picture.pixels.size())) {
        picture.frame = header.frame;
        picture.width = static_cast<int>(header.width);
        picture.height = static_cast<int>(header.height);
        std::memcpy(picture.palette, header.palette, sizeof picture.palette);
      }
    }
    close(fd);
    return picture;
  }

  // The screen once it shows what the test waits for and no drawing
  // followed for a while; false (with the last picture) at the watchdog.
  bool Settled(const std::function<bool(const Picture &)> &wanted, Picture *out) {
    const auto end = Clock::now() + kWatchdog;
    Picture last = Shot();
    while (Clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      Picture now = Shot();
      const bool still = now.frame == last.frame && now.pixels == last.pixels;
      last = std::move(now);
      if (still && last.frame > 0 && wanted(last)) {
        *out = std::move(last);
        return true;
      }
    }
    *out = std::move(last);
    return false;
  }
  // The screen once it differs from before and stays so.
  Picture Changed(const Picture &before) {
    Picture after;
    EXPECT_TRUE(Settled([&](const Picture &p) { return p.pixels != before.pixels; }, &after))
        << "the screen did not change";
    return after;
  }
  // The screen once it is pixel for pixel the one expected from row top
  // down; what it showed instead is saved under that name.
  bool Shows(const Picture &expected, const std::string &name, int top = 0) {
    Picture now;
    const auto rows = expected.Rows(top, expected.height);
    if (Settled([&](const Picture &p) { return p.Rows(top, p.height) == rows; }, &now))
      return true;
    now.Save(name);
    return false;
  }

  void Send(bool down, std::uint16_t vk, std::uint16_t scan, std::uint16_t character,
            std::uint32_t state) {
    host::gui::ViewerInputRecord r{};
    r.type = host::gui::kViewerKey;
    r.keyDown = down ? 1 : 0;
    r.virtualKey = vk;
    r.scanCode = scan;
    r.character = character;
    r.controlState = state;
    std::uint8_t raw[host::gui::kViewerRecordSize];
    host::gui::EncodeViewerRecord(r, raw);
    ASSERT_EQ(send(socket_, raw, sizeof raw, MSG_NOSIGNAL), ssize_t(sizeof raw));
  }
  void Press(const ViewerKey &key) {
    const std::uint32_t state = key.extended ? 0x0100 : 0;
    Send(true, key.vk, key.scan, key.character, state);
    Send(false, key.vk, key.scan, key.character, state);
  }
  // Typed on the main block; Shift pressed around the shifted legends.
  void Type(const std::string &text) {
    for (char ch : text) {
      int scan;
      bool shift;
      ASSERT_TRUE(PcKeyOf(ch, &scan, &shift)) << ch;
      char plain = 0;
      for (const PcLegendRun &run : kPcLegends)
        if (scan >= run.firstScan && scan < run.firstScan + int(std::strlen(run.plain)))
          plain = run.plain[scan - run.firstScan];
      std::uint16_t vk = PunctuationVk(scan);
      if (plain >= 'a' && plain <= 'z')
        vk = static_cast<std::uint16_t>(plain - 'a' + 'A');
      else if (plain >= '0' && plain <= '9')
        vk = static_cast<std::uint16_t>(plain);
      const std::uint32_t state = shift ? 0x0010 : 0;
      if (shift)
        Send(true, 0x10, 0x2A, 0, state);
      Send(true, vk, static_cast<std::uint16_t>(scan), static_cast<std::uint8_t>(plain), state);
      Send(false, vk, static_cast<std::uint16_t>(scan), static_cast<std::uint8_t>(plain), state);
      if (shift)
        Send(false, 0x10, 0x2A, 0, 0);
    }
  }
  // A line typed and entered at the shell, and the screen once it ran: the
  // page posts the entered line's Enter behind keys already queued, so the
  // next line waits as an operator waits for the prompt.
  Picture Enter(const std::string &line) {
    const Picture before = Shot();
    Type(line);
    Press(kEnterKey);
    return Changed(before);
  }
  // A line run on a cleared terminal, and the screen once it shows text.
  Picture EnterShowing(const std::string &line, const std::string &text) {
    Enter("cls");
    Type(line);
    Press(kEnterKey);
    Picture shown;
    EXPECT_TRUE(Settled([&](const Picture &p) { return p.ShowsText(text); }, &shown))
        << line << ": no \"" << text << "\"";
    return shown;
  }
  // Waits for a file the panel writes; its contents ("" at the watchdog).
  std::string Awaited(const fs::path &path) {
    const auto end = Clock::now() + kWatchdog;
    while (!fs::exists(path) && Clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return Read(path);
  }

  fs::path base_;
  host::ChildProgram setup_;
  int socket_ = -1;
};

TEST_F(ShellEndToEnd, SettingsPasswordShellCommandsAndCloseBackToANewShellAtC) {
  Boot();
  Picture main;
  ASSERT_TRUE(Settled([](const Picture &) { return true; }, &main));

  // Settings (F4), Misc (5), the password typed on the on-screen keyboard
  // (F3) and checked (F4): Shell and Log appear.
  Press(kF4Key);
  const Picture settings = Changed(main);
  Type("5");
  const Picture misc = Changed(settings);
  Press(kF3Key);
  const Picture keyboard = Changed(misc);
  Type("Open7");
  Press(kEnterKey);
  const Picture entered = Changed(keyboard);
  Press(kF4Key);
  const Picture unlocked = Changed(entered);
  EXPECT_TRUE(unlocked.Save("shell_e2e_settings_unlocked.png"));

  // Shell (PgUp): terminal above, keyboard below, both new on the screen.
  Press(kPageUpKey);
  const Picture shell = Changed(unlocked);
  EXPECT_TRUE(shell.Save("shell_e2e_shell.png"));
  const int half = shell.height / 2;
  EXPECT_NE(shell.Rows(0, half), unlocked.Rows(0, half)) << "the terminal";
  EXPECT_NE(shell.Rows(half, shell.height), unlocked.Rows(half, shell.height)) << "the keyboard";

  // Typed commands run on the drives: COPY on C:, CD to D: and COPY there
  // with a relative target; DIR lists in the terminal while the keyboard
  // stays as it was.
  Enter("copy a.txt b.txt");
  EXPECT_EQ(Awaited(base_ / "flash" / "B.TXT"), "alpha\n");
  Enter("cd d:");
  Enter("copy c:\\a.txt d.txt");
  EXPECT_EQ(Awaited(base_ / "disk2" / "D.TXT"), "alpha\n");
  const Picture listed = Enter("dir c:\\");
  EXPECT_TRUE(listed.Save("shell_e2e_dir.png"));
  EXPECT_EQ(listed.Rows(half, listed.height), shell.Rows(half, shell.height));
  EXPECT_FALSE(fs::exists(base_ / "flash" / "D.TXT"));

  // Close (Esc on the keyboard): the settings page as it was; a new shell
  // starts at "C:\>" as the first did, and relative names are on C: again.
  Press(kEscKey);
  // (The notebook draws the line under its first tab afresh when the whole
  // page is drawn again: the tab strip is left out.)
  EXPECT_TRUE(Shows(unlocked, "shell_e2e_closed.png", 40)) << "back on the unlocked settings page";
  Press(kPageUpKey);
  EXPECT_TRUE(Shows(shell, "shell_e2e_reopened.png")) << "a new shell at C:\\>";
  Enter("copy a.txt e.txt");
  EXPECT_EQ(Awaited(base_ / "flash" / "E.TXT"), "alpha\n");
  EXPECT_FALSE(fs::exists(base_ / "disk2" / "E.TXT"));

  // DEL of every file of a sub-folder, named from outside and from inside
  // it: the files go, its own folder stays, and the operator reads that the
  // files were deleted; only a file that could not go says otherwise.
  const std::string deleted = "File(s) deleted.", failed = "Error deleting file(s).";
  const auto fill = [&] {
    for (const char *name : {"A.TXT", "B.LOG", "INNER/KEEP.TXT"}) {
      fs::create_directories((base_ / "flash" / "D3" / name).parent_path());
      std::ofstream(base_ / "flash" / "D3" / name) << name;
    }
  };
  const auto emptied = [&] {
    return !fs::exists(base_ / "flash" / "D3" / "A.TXT") &&
           !fs::exists(base_ / "flash" / "D3" / "B.LOG") &&
           fs::exists(base_ / "flash" / "D3" / "INNER" / "KEEP.TXT");
  };
  fill();
  Picture shown = EnterShowing("del d3\\*.*", deleted);
  EXPECT_TRUE(shown.Save("shell_e2e_del_folder.png"));
  EXPECT_FALSE(shown.ShowsText(failed));
  EXPECT_TRUE(emptied());
  fill();
  Enter("cd d3");
  shown = EnterShowing("del *.*", deleted);
  EXPECT_FALSE(shown.ShowsText(failed));
  EXPECT_TRUE(emptied());
  Enter("cd \\");
  // A file whose whole path is longer than a path can be cannot be named.
  const std::string outer(120, 'l'), inner(120, 'm');
  const fs::path deep = base_ / "flash" / outer / inner;
  fs::create_directories(deep);
  std::ofstream(deep / "A.TXT") << "a";
  std::ofstream(deep / "ABCDEFGHIJKLMNOPQRST.TXT") << "x";
  shown = EnterShowing("del " + outer + "\\" + inner + "\\*.*", failed);
  EXPECT_TRUE(shown.Save("shell_e2e_del_failed.png"));
  EXPECT_FALSE(shown.ShowsText(deleted));
  EXPECT_FALSE(fs::exists(deep / "A.TXT"));
  EXPECT_TRUE(fs::exists(deep / "ABCDEFGHIJKLMNOPQRST.TXT"));

  // Device names are no files: COPY and REN refuse them.
  for (const char *line : {"copy a.txt nul", "ren a.txt com3"})
    EXPECT_FALSE(EnterShowing(line, "Error").ShowsText(deleted)) << line;
  for (const char *device : {"NUL", "nul", "COM3", "com3"})
    EXPECT_FALSE(fs::exists(base_ / "flash" / device)) << device;
  EXPECT_EQ(Read(base_ / "flash" / "A.TXT"), "alpha\n");
  EXPECT_TRUE(setup_.Running()) << setup_.Errors();
}

} // namespace
