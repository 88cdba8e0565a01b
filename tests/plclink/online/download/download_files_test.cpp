// The services around a download that work on files and records: the
// boot-project commit, the symbol load and the I/O configuration download.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "plclink/fieldio/io_config/canconf.h"
#include "plclink/fieldio/io_config/commconf.h"
#include "plclink/fieldio/io_config/confconf.h"
#include "plclink/fieldio/io_config/io_conf.h"
#include "tests/plclink/fieldio/io_config/record_writer.h"
#include "tests/plclink/online/download_fixture.h"

// Each case puts files on the flash, hands Serve one raw service request and checks the answer's
// status together with what changed: the files left behind, the names gathered in symbolLoads, or
// the configuration records that count as loaded. The helpers build the request bytes, code first.
// symbolLoads is one list for the whole program, filled from the symbol table's probe, so a case
// clears it before it counts.
extern std::vector<std::string> symbolLoads;

namespace {

// The sum lies low byte first from offset 2: 0x01020304 goes out as 65, 0, 4, 3, 2, 1.
Bytes CommitRequest(std::uint32_t sum) {
  return {65,
          0,
          std::uint8_t(sum),
          std::uint8_t(sum >> 8),
          std::uint8_t(sum >> 16),
          std::uint8_t(sum >> 24)};
}

// A service request: its code, then the body.
template <class Body> Bytes ServiceRequest(std::uint8_t code, const Body &body) {
  // Only the body's own bytes follow the code: a std::string brings no NUL, so a caller that needs
  // one appends it.
  Bytes request(1 + body.size());
  request[0] = code;
  std::copy(body.begin(), body.end(), request.begin() + 1);
  return request;
}

std::uint32_t ByteSum(const std::string &text) {
  std::uint32_t sum = 0;
  // Read as unsigned, \xFF adds 255; a signed char would add -1 and give another sum.
  for (unsigned char c : text)
    sum += c;
  return sum;
}

const std::string kProject = std::string("project \xFF\xFE bytes", 16);

TEST_F(DownloadTest, CommitWritesTheChecksumOfAMatchingProject) {
  Put("flash/DEFAULT.PRG", kProject);
  Put("flash/corrupt.prg", "older");
  Serve(CommitRequest(ByteSum(kProject)));
  EXPECT_EQ(answer(), StatusAndNames(0));
  const std::uint32_t sum = ByteSum(kProject);
  EXPECT_EQ(Get("flash/DEFAULT.CHK"), std::string(reinterpret_cast<const char *>(&sum), 4));
  EXPECT_EQ(Get("flash/DEFAULT.PRG"), kProject);
  EXPECT_FALSE(Exists("flash/corrupt.prg"));
}

TEST_F(DownloadTest, CommitWithAWrongSumKeepsOnlyTheCorruptCopy) {
  Put("flash/DEFAULT.PRG", kProject);
  Put("flash/DEFAULT.CHK", "1234");
  // One off is enough: the project survives only under the corrupt name, and the old checksum goes
  // with it.
  Serve(CommitRequest(ByteSum(kProject) + 1));
  EXPECT_EQ(answer(), StatusAndNames(80));
  EXPECT_EQ(Get("flash/corrupt.prg"), kProject);
  EXPECT_FALSE(Exists("flash/DEFAULT.PRG"));
  EXPECT_FALSE(Exists("flash/DEFAULT.CHK"));
}

TEST_F(DownloadTest, CommitWithoutAProjectFails) {
  // A missing file sums to 0 as well; there is still nothing to commit.
  Serve(CommitRequest(0));
  EXPECT_EQ(answer(), StatusAndNames(80));
  EXPECT_FALSE(Exists("flash/DEFAULT.CHK"));
  // A request too short to carry the sum touches nothing.
  Put("flash/DEFAULT.PRG", kProject);
  // Only one of the sum's four bytes is there. The status is the same as for a wrong sum, but the
  // project keeps its name.
  Serve({65, 0, 1});
  EXPECT_EQ(answer(), StatusAndNames(80));
  EXPECT_TRUE(Exists("flash/DEFAULT.PRG"));
}

TEST_F(DownloadTest, OnlyTheDownloadSymbolFileIsLoaded) {
  symbolLoads.clear();
  const struct {
    std::string name;
    bool terminated;
    bool loads;
  } cases[] = {
      {"download.sdb", true, true},   {"DOWNLOAD.SDB", true, true},   {"BOOT.SDB", true, false},
      {"DOWNLOAD.SDBX", true, false}, {"DOWNLOAD.SDB", false, false}, // no NUL inside the request
  };
  std::vector<std::string> expected;
  for (const auto &c : cases) {
    Bytes request = ServiceRequest(67, c.name);
    if (c.terminated)
      request.push_back(0);
    Serve(request);
    EXPECT_EQ(answer(), StatusAndNames(0)) << c.name;
    if (c.loads)
      expected.push_back(c.name);
  }
  // Names that are passed over are answered 0 as well, so only this list tells them apart; it also
  // checks the order and that the name arrives in the case it was sent in.
  EXPECT_EQ(symbolLoads, expected);
}

TEST_F(DownloadTest, ConfigurationDownloadTakesConfConfThenCan) {
  IoConfInit();
  Bytes records = ConfConfRecord({{1, ModuleSpec{}}});
  records.resize(records.size() - 4); // the record ends with its last module
  const Bytes can = CanRecord({{{1, {{1, 2}}, {}}}});
  // Both records travel in one request, the CAN record directly behind the last module.
  records.insert(records.end(), can.begin(), can.end());
  Serve(ServiceRequest(45, records));
  EXPECT_EQ(answer(), StatusAndNames(0));
  EXPECT_TRUE(ConfConfIsLoaded());
  EXPECT_TRUE(CanConfIsLoaded());
  EXPECT_FALSE(CommConfIsLoaded());

  Serve(ServiceRequest(45, CommConfRecord(1, NodeSpec{})));
  EXPECT_EQ(answer(), StatusAndNames(0));
  EXPECT_TRUE(CommConfIsLoaded());
  IoConfReleaseAll();
}

} // namespace
