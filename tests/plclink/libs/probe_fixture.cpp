/*
 * Runs a PLC program inside the real plug-in and exchanges values with it, so that a test can hand
 * it operands and read back results. SetUp writes the configuration that Open then loads, so a
 * boot project has to be put in place between the two. Open also learns the TCP port that Client
 * and DownloadAndStart connect to. After that, tests place data in M with WriteWords, call Serve
 * to have it processed and fetch the outcome with ReadWords. TearDown closes the plug-in only if
 * Open got far enough to open it.
 */
#include "tests/plclink/libs/probe_fixture.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "host/kernel/clock.h"
#include "host/kernel/machine.h"
#include "host/net/port_map.h"

namespace probe_test {
namespace {

constexpr std::uint32_t kRequestCounter = 0;
constexpr std::uint32_t kRequestServed = 4;
// Values the runtime moves in one request.
constexpr std::size_t kWordsPerRequest = 120;

std::string PlcFile(const std::string &program, const std::string &file) {
  return std::string(PLC_DIR) + "/" + program + "/" + file;
}

// The text, for example M:DWord:480:30, is a temporary that ends with this statement.
hmi::VarSpec Words(std::uint32_t offset, std::size_t count) {
  return runtime_test::Spec(
      ("M:DWord:" + std::to_string(offset) + ":" + std::to_string(count)).c_str());
}

} // namespace

void ProbeRuntime::SetUp() {
  Folder::SetUp();
  // The stream is a temporary too, so the file is flushed and closed before MachineLoad reads it.
  std::ofstream(folder_ + "/machine.ini") << "[Drives]\nC=.\n[PortMap]\n1200=0\n";
  ASSERT_TRUE(host::MachineLoad(folder_ + "/machine.ini"));
  // The port an earlier case's link got stays published after its close:
  // Open waits for this case's own.
  host::net::PortMapPublish(true, 1200, 0);
  WriteServiceIni("[SoftPLC]\nDbgMode=ETH\nEthPort=1200\nBootProject=0\n");
}

// Moves the manual clock on while it lives, 10 ms per real millisecond, for
// the driver's waits that only the clock ends (nothing in real time).
class ClockTicker {
public:
  ClockTicker()
      : thread_([this] {
          while (!stop_) {
            host::ClockAdvance(10);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }) {}
  // Joining is required: destroying a thread that is still joinable ends the process.
  ~ClockTicker() {
    stop_ = true;
    thread_.join();
  }
  ClockTicker(const ClockTicker &) = delete;
  ClockTicker &operator=(const ClockTicker &) = delete;

private:
  // Declared before thread_, since members are initialised in this order and the thread reads the
  // flag as soon as it starts.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void ProbeRuntime::TearDown() {
  if (opened_) {
    ClockTicker ticker;
    EXPECT_EQ(runtime_.Close(), 0);
  }
  // The ticker's block has ended by now, so its thread no longer advances the clock when manual
  // time is switched off.
  host::ClockSetManual(false);
  Folder::TearDown();
}

void ProbeRuntime::Open() {
  std::string error;
  ASSERT_TRUE(runtime_.Load(PLUGIN_DIR, error)) << error;
  DriverConfig config = runtime_test::NoCanConfig();
  ASSERT_EQ(runtime_.Open(config, 0, 0), 0);
  // Set before the waits below, so that TearDown still closes the runtime when one of them fails.
  opened_ = true;
  if (booted_) {
    // The driver serves the HMI once the boot load is done; it looks again
    // after a wait that only the clock ends.
    ClockTicker ticker;
    ASSERT_TRUE(runtime_test::Eventually([&] { return runtime_.Read(Words(0, 1)).code == 0; }));
  }
  ASSERT_TRUE(runtime_test::Eventually([] { return host::net::PublishedPort(true, 1200) != 0; }));
  port_ = host::net::PublishedPort(true, 1200);
}

void ProbeRuntime::PutBootProject(const std::string &program) {
  for (const char *file : {"DEFAULT.PRG", "DEFAULT.CHK"})
    std::filesystem::copy_file(PlcFile(program, file), folder_ + "/" + file,
                               std::filesystem::copy_options::overwrite_existing);
  // Takes the place of SetUp's BootProject=0. The flag set next makes Open wait for the boot load.
  WriteServiceIni("[SoftPLC]\nDbgMode=ETH\nEthPort=1200\nBootProject=1\n");
  booted_ = true;
}

plcclient_run::ClientResult ProbeRuntime::Client(std::vector<std::string> args) {
  return plcclient_run::RunClient(port_, std::move(args));
}

void ProbeRuntime::DownloadAndStart(const std::string &program) {
  const plcclient_run::ClientResult download =
      Client({"download", PlcFile(program, "image128.bin")});
  ASSERT_EQ(download.exitCode, 0) << download.out << download.err;
  const plcclient_run::ClientResult started = Client({"start"});
  ASSERT_EQ(started.exitCode, 0) << started.out << started.err;
}

bool ProbeRuntime::Write(const std::string &spec) {
  return runtime_.Write(runtime_test::WriteSpec(spec.c_str())).code == 0;
}

// A result of 0 may also mean a failed read; the expectation then marks the test as failed.
std::uint32_t ProbeRuntime::Read(const std::string &spec) {
  const hmi::RequestResult result = runtime_.Read(runtime_test::Spec(spec.c_str()));
  EXPECT_EQ(result.code, 0) << spec;
  return result.code == 0 && !result.values.empty() ? std::uint32_t(result.values[0]) : 0;
}

// Splits the list into requests: 300 words at offset 256 go out as 120, 120 and 60 at offsets 256,
// 736 and 1216. A failure leaves the earlier parts written.
bool ProbeRuntime::WriteWords(std::uint32_t offset, const std::vector<std::uint32_t> &words) {
  for (std::size_t at = 0; at < words.size(); at += kWordsPerRequest) {
    const std::size_t n = std::min(kWordsPerRequest, words.size() - at);
    hmi::VarSpec spec = Words(offset + 4 * std::uint32_t(at), n);
    spec.values.assign(words.begin() + std::ptrdiff_t(at), words.begin() + std::ptrdiff_t(at + n));
    if (runtime_.Write(spec).code != 0)
      return false;
  }
  return true;
}

// Gives all the words or none: one failed or short request discards what was already read.
std::vector<std::uint32_t> ProbeRuntime::ReadWords(std::uint32_t offset, std::size_t count) {
  std::vector<std::uint32_t> words;
  for (std::size_t at = 0; at < count; at += kWordsPerRequest) {
    const std::size_t n = std::min(kWordsPerRequest, count - at);
    const hmi::RequestResult result = runtime_.Read(Words(offset + 4 * std::uint32_t(at), n));
    EXPECT_EQ(result.code, 0) << "M:DWord:" << offset + 4 * at;
    if (result.code != 0 || result.values.size() != n)
      return {};
    for (double value : result.values)
      words.push_back(std::uint32_t(value));
  }
  return words;
}

bool ProbeRuntime::Serve() {
  // Operands must be in M before this write, because the new counter value is what starts the
  // probe.
  if (!WriteWords(kRequestCounter, {++request_}))
    return false;
  // Measured on the real steady clock, so manual time can neither trigger nor hold up the limit.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60); // a watchdog
  for (;;) {
    const std::vector<std::uint32_t> served = ReadWords(kRequestServed, 1);
    if (!served.empty() && served[0] == request_)
      return true;
    if (std::chrono::steady_clock::now() > giveUp)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

} // namespace probe_test
