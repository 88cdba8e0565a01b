// Records that the booted probe program (sys_probe_fixture.h) hands to the
// socket, serial and clock entries at addresses outside PLC memory: the
// entry gives its failure value, touches nothing, and the program runs on.
// The plug-in runs in this process, so the test finds the end of the PLC
// memory that holds M in the host's registry and reads and writes the bytes
// just before it directly.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/kernel/memory_check.h"
#include "host/net/port_map.h"
#include "tests/plclink/libs/sys_probe_fixture.h"

namespace {

using sys_probe_test::Bytes;
using sys_probe_test::kFail;
using sys_probe_test::Words;

constexpr std::uint32_t kInet = 2, kStream = 1, kDatagram = 2;
constexpr std::size_t kGuard = 128; // bytes before the end, watched

// One past the last byte of the registered PLC memory that holds address.
std::uint32_t MemoryEnd(std::uint32_t address) {
  std::uint64_t inside = 1, outside = 0x100000000ull - address + 1;
  while (outside - inside > 1) {
    const std::uint64_t size = (inside + outside) / 2;
    (host::MemoryRegionCheck(address, std::uint32_t(size), true) ? inside : outside) = size;
  }
  return std::uint32_t(address + inside);
}

std::uint8_t *At(std::uint32_t address) {
  return reinterpret_cast<std::uint8_t *>(std::uintptr_t(address));
}

// A connection to 127.0.0.1:port, left for the other end to accept.
class Connection {
public:
  explicit Connection(std::uint16_t port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0;
  }
  ~Connection() {
    if (fd_ >= 0)
      close(fd_);
  }
  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;
  bool connected() const { return connected_; }

private:
  int fd_;
  bool connected_ = false;
};

class SysRecords : public sys_probe_test::SysProbe {
protected:
  void SetUp() override {
    SysProbe::SetUp();
    end_ = MemoryEnd(M(0));
    ASSERT_GE(end_ - M(0), 0x10000u) << "M lies in the memory";
    std::memset(At(end_ - kGuard), 0xEE, kGuard);
  }

  Bytes Guard() const { return Bytes(At(end_ - kGuard), At(end_)); }

  std::uint32_t end_ = 0;
};

// An entry called with a record address in the place `args` puts it.
struct RecordCase {
  const char *name;
  std::uint32_t entry;
  std::uint32_t size; // of the record
  std::function<Words(std::uint32_t record)> args;
  std::uint32_t mask; // of the result word; 0 for a block without one
  std::uint32_t refused;
};

TEST_F(SysRecords, RecordsOutsidePlcMemoryAreRefusedAndLeftAlone) {
  const std::uint32_t stream = Call(kSysProbe_SysSockCreate, {kInet, kStream, 0});
  const std::uint32_t datagram = Call(kSysProbe_SysSockCreate, {kInet, kDatagram, 0});
  const std::uint32_t listener = Call(kSysProbe_SysSockCreate, {kInet, kStream, 0});
  ASSERT_NE(stream, kFail);
  ASSERT_NE(datagram, kFail);
  ASSERT_NE(listener, kFail);
  PutAddress(0x100, 5000, 0); // a SOCKADDRESS
  ASSERT_TRUE(CallBool(kSysProbe_SysSockBind, {listener, M(0x100)}));
  ASSERT_TRUE(CallBool(kSysProbe_SysSockListen, {listener, 1}));
  // A connection waits to be accepted: a refused accept leaves it waiting.
  const Connection client(host::net::PublishedPort(true, 5000));
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(WriteWords(0x110, {0, 0})); // a SOCKET_TIMEVAL: no wait
  ASSERT_TRUE(WriteWords(0x120, {0}));    // an empty SOCKET_FD_SET
  // A clock block's instance in M naming its record.
  const auto instance = [&](Words addresses) {
    EXPECT_TRUE(WriteWords(0x200, addresses));
    return Words{M(0x200)};
  };
  const std::uint32_t kBool = 0xFF, kWord = 0xFFFFFFFF;
  const std::vector<RecordCase> cases = {
      {"Bind", kSysProbe_SysSockBind, 16,
       [&](std::uint32_t r) {
         return Words{stream, r};
       },
       kBool, 0},
      {"Connect", kSysProbe_SysSockConnect, 16,
       [&](std::uint32_t r) {
         return Words{stream, r};
       },
       kBool, 0},
      {"Accept peer", kSysProbe_SysSockAccept, 16,
       [&](std::uint32_t r) {
         return Words{listener, r, M(0x130)};
       },
       kWord, kFail},
      {"Accept length", kSysProbe_SysSockAccept, 4,
       [&](std::uint32_t r) {
         return Words{listener, M(0x140), r};
       },
       kWord, kFail},
      {"Select read", kSysProbe_SysSockSelect, 68,
       [&](std::uint32_t r) {
         return Words{0, r, 0, 0, M(0x110)};
       },
       kWord, kFail},
      {"Select write", kSysProbe_SysSockSelect, 68,
       [&](std::uint32_t r) {
         return Words{0, M(0x120), r, 0, M(0x110)};
       },
       kWord, kFail},
      {"Select error", kSysProbe_SysSockSelect, 68,
       [&](std::uint32_t r) {
         return Words{0, 0, 0, r, M(0x110)};
       },
       kWord, kFail},
      {"Select time", kSysProbe_SysSockSelect, 8,
       [&](std::uint32_t r) {
         return Words{0, M(0x120), 0, 0, r};
       },
       kWord, kFail},
      {"RecvFrom", kSysProbe_SysSockRecvFrom, 16,
       [&](std::uint32_t r) {
         return Words{datagram, M(0x300), 16, 0, r};
       },
       kWord, kFail},
      {"SendTo", kSysProbe_SysSockSendTo, 16,
       [&](std::uint32_t r) {
         return Words{datagram, M(0x300), 2, 0, r};
       },
       kWord, kFail},
      {"InetNtoa", kSysProbe_SysSockInetNtoa, 4,
       [&](std::uint32_t r) {
         return Words{r, M(0x300), 16};
       },
       kBool, 0},
      {"ComSetSettings", kSysProbe_SysComSetSettings, 16,
       [&](std::uint32_t r) {
         const std::uint32_t port = Call(kSysProbe_SysComOpen, {2});
         EXPECT_NE(port, kFail) << "the last refusal closed it";
         return Words{port, r};
       },
       kBool, 0},
      {"CurTime instance", kSysProbe_CurTime, 4, [&](std::uint32_t r) { return Words{r}; }, 0, 0},
      {"CurTime record", kSysProbe_CurTime, 8, [&](std::uint32_t r) { return instance({r}); }, 0,
       0},
      {"CurTimeEx instance", kSysProbe_CurTimeEx, 8, [&](std::uint32_t r) { return Words{r}; }, 0,
       0},
      {"CurTimeEx record", kSysProbe_CurTimeEx, 24,
       [&](std::uint32_t r) {
         return instance({M(0x180), r});
       },
       0, 0},
      // The initialisers have no failure value: they give what they always
      // give and clear nothing.
      {"INADDRinit", kSysProbe_INADDRinit, 4,
       [](std::uint32_t r) {
         return Words{r, 0};
       },
       kBool, 1},
      {"SOCKADDRESSinit", kSysProbe_SOCKADDRESSinit, 16,
       [](std::uint32_t r) {
         return Words{r, 0};
       },
       kBool, 1},
      {"SOCKET_LINGERinit", kSysProbe_SOCKET_LINGERinit, 4,
       [](std::uint32_t r) {
         return Words{r, 0};
       },
       kBool, 1},
      {"SOCKET_FD_SETinit", kSysProbe_SOCKET_FD_SETinit, 68,
       [](std::uint32_t r) {
         return Words{r, 0};
       },
       kBool, 1},
      {"SOCKET_TIMEVALinit", kSysProbe_SOCKET_TIMEVALinit, 8,
       [](std::uint32_t r) {
         return Words{r, 0};
       },
       kBool, 1},
      {"CurTimeinit", kSysProbe_CurTimeinit, 4,
       [](std::uint32_t r) {
         return Words{r, 7};
       },
       kBool, 7},
      {"CurTimeExinit", kSysProbe_CurTimeExinit, 8,
       [](std::uint32_t r) {
         return Words{r, 7};
       },
       kBool, 7},
      {"SysTime64init", kSysProbe_SysTime64init, 8,
       [](std::uint32_t r) {
         return Words{r, 7};
       },
       kBool, 7},
      {"SystemTimeDateinit", kSysProbe_SystemTimeDateinit, 24,
       [](std::uint32_t r) {
         return Words{r, 7};
       },
       kBool, 7},
  };
  for (const RecordCase &c : cases) {
    // Low memory, a record that straddles the end by one byte or by all but
    // one, one that starts at the end.
    for (std::uint32_t record : {0x10u, end_ - c.size + 1, end_ - 1, end_}) {
      SCOPED_TRACE(std::string(c.name) + " at end - " + std::to_string(end_ - record));
      EXPECT_EQ(Call(c.entry, c.args(record)) & c.mask, c.refused);
      EXPECT_EQ(Guard(), Bytes(kGuard, 0xEE));
    }
  }
  // Records that end right at the end are the program's own.
  EXPECT_NE(Call(kSysProbe_SysSockAccept, {listener, M(0x130), end_ - 4}), kFail);
  EXPECT_EQ(Bytes(At(end_ - 4), At(end_)), (Bytes{16, 0, 0, 0}));
  const std::uint32_t last8 = end_ - 8;
  Call(kSysProbe_CurTime, instance({last8}));
  EXPECT_EQ(Bytes(At(last8 + 4), At(end_)), Bytes(4, 0)) << "high word";
  EXPECT_EQ(Call(kSysProbe_SOCKET_FD_SETinit, {end_ - 68, 0}) & kBool, 1u);
  EXPECT_EQ(Bytes(At(end_ - 68), At(end_)), Bytes(68, 0));
  const std::uint8_t address[4] = {10, 1, 2, 3};
  std::memcpy(At(end_ - 4), address, 4);
  ASSERT_TRUE(CallBool(kSysProbe_SysSockInetNtoa, {end_ - 4, M(0x300), 16}));
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(Get(0x300, 9).data()), 8), "10.1.2.3");

  // The program still runs its cycles and serves calls.
  const std::uint32_t cycles = ReadWords(kSysProbeCycles, 1).at(0);
  EXPECT_EQ(Call(kSysProbe_SysSockHtons, {0x1234}) & 0xFFFF, 0x3412u);
  EXPECT_GT(ReadWords(kSysProbeCycles, 1).at(0), cycles);
}

} // namespace
