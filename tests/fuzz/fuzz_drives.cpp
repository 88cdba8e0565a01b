/*
 * Builds one folder tree per process, maps drives C: and D: onto it through a generated
 * machine.ini, and places files on C: by host path. FuzzDrivesStart must run first, because the
 * other functions build their paths from the base it sets.
 */
#include "tests/fuzz/fuzz_drives.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "host/kernel/machine.h"
#include "host/kernel/win32_files.h"

namespace {

// An empty path means the drives are not made yet.
std::filesystem::path &Base() {
  static std::filesystem::path base;
  return base;
}

void RemoveDrives() {
  std::error_code ignored;
  std::filesystem::remove_all(Base(), ignored);
}

} // namespace

void FuzzDrivesStart() {
  if (Base().empty()) {
    const char *shm = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    // The process id keeps fuzzers running in parallel apart.
    Base() = std::filesystem::path(shm) / ("panel-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(Base() / "flash");
    std::filesystem::create_directories(Base() / "disk2");
    std::ofstream(Base() / "machine.ini") << "[Drives]\nC=flash\nD=disk2\n";
    if (!host::MachineLoad((Base() / "machine.ini").string()))
      std::abort();
    // Registered after the static path was constructed, so the handler runs before that path is
    // destroyed.
    std::atexit(RemoveDrives);
  }
  // Repeated on every call, so a folder change made by one input does not carry over.
  SetCurrentDirectoryA("C:\\");
}

std::string FuzzHostPath(const std::string &relative) {
  return (Base() / "flash" / relative).string();
}

void FuzzPut(const std::string &relative, const std::uint8_t *bytes, std::size_t size) {
  std::ofstream file(FuzzHostPath(relative), std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char *>(bytes), std::streamsize(size));
}

void FuzzRemove(const std::string &relative) {
  std::error_code ignored;
  std::filesystem::remove(FuzzHostPath(relative), ignored);
}
