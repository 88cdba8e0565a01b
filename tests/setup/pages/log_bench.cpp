// Opening the log page on an .\HMI.LOG of 30,000 records (about 1 MB),
// against reading and formatting the same records alone (LoadLogFile).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/kernel/dos_crt.h"
#include "host/kernel/machine.h"
#include "setup/launcher/event_log.h"
#include "setup/pages/log_page.h"
#include "setup/pages/sys_page_font.h"
#include "tests/bench/bench_figures.h"

namespace {

using Clock = std::chrono::steady_clock;
// A record is 6 + 4 words, or 40 bytes, which makes 1,200,000 bytes in the file.
constexpr int kRecords = 30000;

// Lowest byte first whatever the host's byte order: 0x80000002 becomes 02 00 00 80.
void PutWord(std::string &bytes, std::uint32_t word) {
  for (int i = 0; i < 4; ++i)
    bytes += static_cast<char>((word >> (8 * i)) & 0xFF);
}

// A drive C: in a temporary folder holding HMI.LOG; removed at the end.
class LogDrive {
public:
  LogDrive() {
    // mkdtemp writes the folder's name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/panel-log-bench-XXXXXX";
    base_ = mkdtemp(pattern);
    std::filesystem::create_directory(base_ / "flash");
    std::ofstream(base_ / "machine.ini") << "[Drives]\nC=flash\n";
    host::MachineLoad((base_ / "machine.ini").string());
    std::string bytes;
    for (int i = 0; i < kRecords; ++i) {
      // 14 letters and two written zeros fill the four text words exactly.
      const char text[] = "Request failed\0\0";
      const std::uint32_t code = i % 3 == 0 ? 0x80000002u : 0x80000004u;
      for (std::uint32_t word : {std::uint32_t(i), 7u, 0u, code, 5u, std::uint32_t(i)})
        PutWord(bytes, word);
      // The unsigned casts stop sign extension, and the top byte is widened before its shift so
      // that it cannot overflow an int. "Requ" becomes 0x75716552.
      for (int w = 0; w < 4; ++w)
        PutWord(bytes, static_cast<std::uint8_t>(text[4 * w]) |
                           static_cast<std::uint8_t>(text[4 * w + 1]) << 8 |
                           static_cast<std::uint8_t>(text[4 * w + 2]) << 16 |
                           static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[4 * w + 3]))
                               << 24);
    }
    std::ofstream(base_ / "flash" / "HMI.LOG", std::ios::binary) << bytes;
    // The log is opened relative to the current directory, so this follows MachineLoad, which sets
    // up drive C.
    _chdir("C:\\");
  }
  ~LogDrive() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(base_, ignored);
  }

private:
  std::filesystem::path base_;
};

void CountLine(const char *line, std::uint32_t context) {
  // Keeps the compiler from treating the formatted line as unused.
  benchmark::DoNotOptimize(line);
  ++*reinterpret_cast<int *>(static_cast<std::uintptr_t>(context));
}

double MillisOf(void (*work)()) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The page is never added to the presentation manager, so the time covers building and destroying
// it, not showing it.
void BuildPage() {
  delete new LogPage();
}

void ReadOnly() {
  int lines = 0;
  LoadLogFile(CountLine, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&lines)));
}

void BM_LogPageBuild(benchmark::State &state) {
  LogDrive drive;
  InitSysPageFont();
  // One untimed run of both, so that first-use costs stay out of the figures.
  BuildPage();
  ReadOnly();
  double page = 0, read = 0;
  for (auto _ : state) {
    page = MillisOf(BuildPage);
    read = MillisOf(ReadOnly);
  }
  // The figures come from the last iteration, as each pass overwrites both times. A page of 30 ms
  // against a read of 20 ms gives a ratio of 1.5.
  bench::Figure(state, "log page opened on 30000 records", page, "ms");
  bench::Ratio(state, "log page opened on 30000 records", page / read,
               "reading and formatting them alone (LoadLogFile)");
}
BENCHMARK(BM_LogPageBuild)->UseRealTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
