#pragma once
// The library probes of tests/plc_programs run by the real plug-in, opened
// by the HMI runtime library in the test's process. A probe serves one
// request whenever the test bumps its counter in MD0 and echoes it in MD4;
// the test writes operands and reads results through the runtime, as an HMI
// would.

#include <cstdint>
#include <string>
#include <vector>

#include "host/hmi/driver_host.h"
#include "tests/plclink/driver/runtime_fixture.h"
#include "tests/plclink/online/plcclient_run.h"

namespace probe_test {

class ProbeRuntime : public runtime_test::Folder {
protected:
  void SetUp() override;
  void TearDown() override;

  // Opens the plug-in with link A on a free TCP port, and waits until a boot
  // project put there runs. Both this and the Close at the end of the test
  // also work in manual time.
  void Open();
  // Puts the builder's boot project of `program` on the drive, so that the
  // next Open boots it.
  void PutBootProject(const std::string &program);
  // plcclient against the plug-in's link A.
  plcclient_run::ClientResult Client(std::vector<std::string> args);
  // Downloads the builder program over link A and starts it.
  void DownloadAndStart(const std::string &program);

  // One variable as HMI.EXE names it (M:Word:79=5, M:Byte:16).
  bool Write(const std::string &spec);
  std::uint32_t Read(const std::string &spec);
  // Double words of M from a byte offset.
  bool WriteWords(std::uint32_t offset, const std::vector<std::uint32_t> &words);
  std::vector<std::uint32_t> ReadWords(std::uint32_t offset, std::size_t count);
  // Bumps the request counter and waits (bounded) until the probe served it.
  bool Serve();

  hmi::HmiDriver runtime_;
  bool opened_ = false;
  bool booted_ = false;
  unsigned port_ = 0;
  std::uint32_t request_ = 0;
};

} // namespace probe_test
