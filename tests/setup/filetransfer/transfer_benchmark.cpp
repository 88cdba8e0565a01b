// The receive rate of a 100 KB upload from sz at 115200 baud into the
// panel's service, against rz receiving the same upload over the same kind
// of paced line, and against the line rate; and the send rate of GETFILE of
// the same file to rz, against sz sending it to rz over that line.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "host/kernel/comm.h"
#include "host/kernel/machine.h"
#include "host/kernel/program_starter.h"
#include "host/kernel/serial_ports.h"
#include "host/kernel/win32_files.h"
#include "setup/filetransfer/zm_server.h"
#include "tests/bench/bench_figures.h"
#include "tests/setup/filetransfer/zm_client.h"

namespace {

constexpr int kBaud = 115200;
constexpr std::size_t kBytes = 100 * 1024;

struct Folders {
  std::filesystem::path base;
  Folders() {
    char pattern[] = "/tmp/panel-zbench-XXXXXX";
    base = mkdtemp(pattern);
    std::filesystem::create_directories(base / "flash");
    std::filesystem::create_directories(base / "src");
    std::filesystem::create_directories(base / "sink");
    std::ofstream(base / "machine.ini") << "[Drives]\nC=flash\n";
    host::MachineLoad((base / "machine.ini").string());
    std::ofstream file(base / "src" / "up.bin", std::ios::binary);
    for (std::size_t i = 0; i < kBytes; ++i)
      file.put(static_cast<char>((i * 131 + i / 7) & 0xFF));
  }
  ~Folders() {
    std::error_code ignored;
    std::filesystem::remove_all(base, ignored);
  }
};

std::uintmax_t SizeOf(const std::filesystem::path &path) {
  std::error_code missing;
  const std::uintmax_t size = std::filesystem::file_size(path, missing);
  return missing ? 0 : size;
}

// Seconds from begin until the file holds all bytes (rz writes as they
// come), or -1 after a minute.
double UntilWhole(const std::filesystem::path &file, std::chrono::steady_clock::time_point begin) {
  while (SizeOf(file) < kBytes) {
    if (std::chrono::steady_clock::now() - begin > std::chrono::minutes(1))
      return -1;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

double RunSz(const Folders &f, const std::string &line) {
  host::ProgramStart start;
  start.program = "/bin/sh";
  start.arguments = {"-c", "exec sz -q up.bin <\"$0\" >\"$0\"", line};
  start.folder = (f.base / "src").string();
  start.captureOutput = true;
  const auto begin = std::chrono::steady_clock::now();
  host::ChildProgram sz = host::ChildProgram::Start(start);
  sz.Wait(300000);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

struct RzTimes {
  double sz;    // sz's whole run
  double whole; // from sz's start until rz holds the whole file
};

// rz on a pseudo-terminal whose other side is relayed to COM2, so that both
// directions cross a line paced at the same speed.
RzTimes RzSeconds(const Folders &f) {
  HANDLE com =
      CreateFile("COM2", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  DCB dcb{};
  GetCommState(com, &dcb);
  dcb.BaudRate = kBaud;
  SetCommState(com, &dcb);
  COMMTIMEOUTS immediate{MAXDWORD, 0, 0, 0, 0};
  SetCommTimeouts(com, &immediate);
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  grantpt(master);
  unlockpt(master);
  const std::string slavePath = ptsname(master);
  const int slave = open(slavePath.c_str(), O_RDWR | O_NOCTTY);
  termios raw{};
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  fcntl(master, F_SETFL, O_NONBLOCK);
  std::atomic<bool> stop{false};
  std::thread relay([&] {
    std::uint8_t buffer[512];
    while (!stop) {
      DWORD got = 0;
      bool moved = false;
      if (ReadFile(com, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        for (DWORD done = 0; done < got;) {
          const ssize_t n = write(master, buffer + done, got - done);
          if (n > 0)
            done += static_cast<DWORD>(n);
        }
        moved = true;
      }
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) {
        DWORD written = 0;
        WriteFile(com, buffer, static_cast<DWORD>(n), &written, nullptr);
        moved = true;
      }
      if (!moved)
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });
  host::ProgramStart start;
  start.program = "/bin/sh";
  start.arguments = {"-c", "exec rz -q -y <\"$0\" >\"$0\"", slavePath};
  start.folder = (f.base / "sink").string();
  start.captureOutput = true;
  host::ChildProgram rz = host::ChildProgram::Start(start);
  std::filesystem::remove(f.base / "sink" / "up.bin");
  const auto begin = std::chrono::steady_clock::now();
  double whole = -1;
  std::thread watch([&] { whole = UntilWhole(f.base / "sink" / "up.bin", begin); });
  const double seconds = RunSz(f, host::SerialPeerPath(2));
  watch.join();
  rz.Wait(5000);
  stop = true;
  relay.join();
  close(slave);
  close(master);
  CloseHandle(com);
  return {seconds, whole};
}

// GETFILE of the file to rz on COM1's far end: the command goes out as the
// PC tool's, then rz takes the line; seconds from the command until rz holds
// the whole file.
double GetFileSeconds(const Folders &f) {
  const std::filesystem::path got = f.base / "sink" / "got.bin";
  std::filesystem::remove(got);
  const auto begin = std::chrono::steady_clock::now();
  {
    zmwire::Client client(1);
    if (!client.Connect())
      return -1;
    const std::string line = std::string("GETFILE up.bin got.bin") + '\0';
    client.Write(zmwire::Join(
        {zmwire::HexHeader(zmwire::Header(18, 0)), zmwire::HexHeader(zmwire::Header(10, 0)),
         zmwire::Subpacket(zmwire::Bytes(line.begin(), line.end()), 'k', false)}));
  }
  host::ProgramStart start;
  start.program = "/bin/sh";
  start.arguments = {"-c", "exec rz -q -y <\"$0\" >\"$0\"", host::SerialPeerPath(1)};
  start.folder = (f.base / "sink").string();
  start.captureOutput = true;
  host::ChildProgram rz = host::ChildProgram::Start(start);
  const double seconds = UntilWhole(got, begin);
  rz.Kill(); // it waits for a ZFIN that GETFILE never sends
  return seconds;
}

void ZmodemUpload(benchmark::State &state) {
  Folders f;
  const double rz = RzSeconds(f).sz;
  if (StartZModem(1, kBaud) != 0) {
    state.SkipWithError("the service does not start on COM1");
    return;
  }
  double panel = 0;
  for (auto _ : state)
    panel = RunSz(f, host::SerialPeerPath(1));
  EndZModem();
  const double rate = static_cast<double>(kBytes) / panel;
  const char *figure = "ZMODEM upload of 100 KB at 115200 baud";
  bench::Figure(state, figure, rate, "B/s");
  bench::Ratio(state, figure, rz / panel, "rz receiving the same upload");
  bench::Ratio(state, figure, rate / (kBaud / 10.0), "the line rate (8N1)");
}

void ZmodemGetFile(benchmark::State &state) {
  Folders f;
  const double sz = RzSeconds(f).whole;
  std::filesystem::copy_file(f.base / "src" / "up.bin", f.base / "flash" / "up.bin");
  if (sz <= 0 || StartZModem(1, kBaud) != 0) {
    state.SkipWithError("sz to rz or the service on COM1 did not run");
    return;
  }
  double panel = 0;
  for (auto _ : state)
    panel = GetFileSeconds(f);
  EndZModem();
  if (panel <= 0) {
    state.SkipWithError("GETFILE did not arrive whole");
    return;
  }
  const char *figure = "ZMODEM GETFILE of 100 KB to rz at 115200 baud";
  bench::Figure(state, figure, static_cast<double>(kBytes) / panel, "B/s");
  bench::Ratio(state, figure, sz / panel, "sz sending the same file to rz");
  bench::Ratio(state, figure, static_cast<double>(kBytes) / panel / (kBaud / 10.0),
               "the line rate (8N1)");
}

// One transfer takes seconds and the line paces it: one run is the figure.
BENCHMARK(ZmodemUpload)->Iterations(1)->Repetitions(1)->Unit(benchmark::kSecond);
BENCHMARK(ZmodemGetFile)->Iterations(1)->Repetitions(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
