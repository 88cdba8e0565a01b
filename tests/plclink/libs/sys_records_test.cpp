// Records, buffers and texts that the booted probe program
// (sys_probe_fixture.h) hands to the socket, serial, clock, file and
// directory entries, SYSCALL, the serial I/O library and the CANopen
// library's function blocks at addresses outside PLC memory: the entry
// gives its failure value, touches nothing, and the program runs on. The
// plug-in runs in this process, so the test finds the end of the PLC memory
// that holds M in the host's registry and reads and writes the bytes just
// before it directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "host/kernel/memory_check.h"
#include "host/net/port_map.h"
#include "tests/plclink/libs/sys_probe_fixture.h"

namespace {

using sys_probe_test::Bytes;
using sys_probe_test::kFail;
using sys_probe_test::Peer;
using sys_probe_test::Words;

constexpr std::uint32_t kInet = 2, kStream = 1, kDatagram = 2;
constexpr std::size_t kGuard = 1024; // bytes before the end, watched
// A text's span in the table: the guard holds no terminator, so a text that
// starts in it runs past the end.
constexpr std::uint32_t kText = 128;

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

// Argument words that stand for what a call needs at its time.
constexpr std::uint32_t kRecord = 0xA5A5A5A5;    // the record's address
constexpr std::uint32_t kFreshPort = 0xA5A5A5A6; // COM2 opened for the call

// An entry called with a record address; a clock block gets its record
// through its instance.
struct RecordCase {
  const char *name;
  std::uint32_t entry;
  std::uint32_t size; // of the record
  Words args;
  Words instance;     // a clock block's, written at 0x200 first
  std::uint32_t mask; // of the result word; 0 for a block without one
  std::uint32_t refused;
};

class SysRecords : public sys_probe_test::SysProbe {
protected:
  void SetUp() override {
    SysProbe::SetUp();
    end_ = MemoryEnd(M(0));
    ASSERT_GE(end_ - M(0), 0x10000u) << "M lies in the memory";
    ASSERT_EQ(Guard(), Bytes(kGuard, 0)) << "the program keeps nothing there";
    std::memset(At(end_ - kGuard), 0xEE, kGuard);
  }

  Bytes Guard() const { return Bytes(At(end_ - kGuard), At(end_)); }

  // A text with its terminator at a 4-byte aligned offset of M; its address.
  std::uint32_t Text(std::uint32_t offset, const std::string &text) {
    Put(offset, Bytes(text.c_str(), text.c_str() + text.size() + 1));
    return M(offset);
  }
  // A text whose terminator is the last byte of the memory; its address.
  std::uint32_t TextAtEnd(const std::string &text) {
    std::memcpy(At(end_ - text.size() - 1), text.c_str(), text.size() + 1);
    return std::uint32_t(end_ - text.size() - 1);
  }

  // Every file and folder below the drive's REC, with the files' contents.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder_ + "/REC")) {
      std::ifstream file(entry.path(), std::ios::binary);
      files[entry.path().string()] =
          entry.is_directory() ? "folder" : std::string(std::istreambuf_iterator<char>(file), {});
    }
    return files;
  }

  // The case's argument words with the record's address and a fresh port
  // put in; its instance, if any, written at 0x200 first.
  Words Resolve(const RecordCase &c, std::uint32_t record) {
    const auto put = [&](Words words) {
      for (std::uint32_t &word : words) {
        if (word == kRecord) {
          word = record;
        } else if (word == kFreshPort) {
          word = Call(kSysProbe_SysComOpen, {2});
          EXPECT_NE(word, kFail) << "the last refusal closed it";
        }
      }
      return words;
    };
    if (!c.instance.empty()) {
      EXPECT_TRUE(WriteWords(0x200, put(c.instance)));
    }
    return put(c.args);
  }

  std::uint32_t end_ = 0;
};

TEST_F(SysRecords, RecordsOutsidePlcMemoryAreRefusedAndLeftAlone) {
  const std::uint32_t tcp = Call(kSysProbe_SysSockCreate, {kInet, kStream, 0});
  const std::uint32_t udp = Call(kSysProbe_SysSockCreate, {kInet, kDatagram, 0});
  const std::uint32_t listener = Call(kSysProbe_SysSockCreate, {kInet, kStream, 0});
  ASSERT_NE(tcp, kFail);
  ASSERT_NE(udp, kFail);
  ASSERT_NE(listener, kFail);
  PutAddress(0x100, 5000, 0); // a SOCKADDRESS
  ASSERT_TRUE(CallBool(kSysProbe_SysSockBind, {listener, M(0x100)}));
  ASSERT_TRUE(CallBool(kSysProbe_SysSockListen, {listener, 1}));
  // A client's connection waits to be accepted, through every refused
  // accept, until the program closes it.
  Peer client("python3 -c \"import socket\n"
              "c=socket.create_connection(('127.0.0.1'," +
              std::to_string(host::net::PublishedPort(true, 5000)) +
              "),20);print('ready',flush=True)\n"
              "print(len(c.recv(9)),end='')\"");
  ASSERT_EQ(client.First(), "ready\n");
  ASSERT_TRUE(WriteWords(0x110, {0, 0})); // a SOCKET_TIMEVAL: no wait
  ASSERT_TRUE(WriteWords(0x120, {0}));    // an empty SOCKET_FD_SET
  const std::uint32_t limit = M(0x110), set = M(0x120), peer = M(0x130), length = M(0x140);
  const std::uint32_t unused = M(0x180), block = M(0x200), buffer = M(0x300);
  const std::uint32_t kBool = 0xFF, kHalf = 0xFFFF, kAll = 0xFFFFFFFF;
  // A file to read, one to write, a folder and a search in C:\REC, and names
  // that are free there.
  std::filesystem::create_directories(folder_ + "/REC/SUB");
  std::ofstream(folder_ + "/REC/F.TXT") << "hello";
  const std::uint32_t file = Text(0x400, R"(C:\REC\F.TXT)"), sub = Text(0x420, R"(C:\REC\SUB)");
  const std::uint32_t fresh = Text(0x440, R"(C:\REC\NEW)"), times = M(0x460);
  const std::uint32_t reading = Call(kSysProbe_SysFileOpen, {file, Text(0x470, "r")});
  const std::uint32_t writing =
      Call(kSysProbe_SysFileOpen, {Text(0x480, R"(C:\REC\W.TXT)"), Text(0x4A0, "w")});
  const std::uint32_t search = Call(kSysProbe_SysDirOpen, {Text(0x4B0, R"(C:\REC)")});
  ASSERT_NE(reading, 0u);
  ASSERT_NE(writing, 0u);
  ASSERT_NE(search, 0u);
  const auto files = Files();
  ASSERT_TRUE(CallBool(kSysProbe_SIOINIT, {0, 9600, 0, 8, 0, 0})); // channel 0 open
  const std::vector<RecordCase> cases = {
      {"Bind", kSysProbe_SysSockBind, 16, {tcp, kRecord}, {}, kBool, 0},
      {"Connect", kSysProbe_SysSockConnect, 16, {tcp, kRecord}, {}, kBool, 0},
      {"Accept peer", kSysProbe_SysSockAccept, 16, {listener, kRecord, peer}, {}, kAll, kFail},
      {"Accept length", kSysProbe_SysSockAccept, 4, {listener, length, kRecord}, {}, kAll, kFail},
      {"Select read", kSysProbe_SysSockSelect, 68, {0, kRecord, 0, 0, limit}, {}, kAll, kFail},
      {"Select write", kSysProbe_SysSockSelect, 68, {0, set, kRecord, 0, limit}, {}, kAll, kFail},
      {"Select error", kSysProbe_SysSockSelect, 68, {0, 0, 0, kRecord, limit}, {}, kAll, kFail},
      {"Select time", kSysProbe_SysSockSelect, 8, {0, set, 0, 0, kRecord}, {}, kAll, kFail},
      {"RecvFrom", kSysProbe_SysSockRecvFrom, 16, {udp, buffer, 8, 0, kRecord}, {}, kAll, kFail},
      {"SendTo", kSysProbe_SysSockSendTo, 16, {udp, buffer, 2, 0, kRecord}, {}, kAll, kFail},
      {"InetNtoa", kSysProbe_SysSockInetNtoa, 4, {kRecord, buffer, 16}, {}, kBool, 0},
      // A refused settings record fails the set-up, which closes the port.
      {"ComSetSettings", kSysProbe_SysComSetSettings, 16, {kFreshPort, kRecord}, {}, kBool, 0},
      {"CurTime instance", kSysProbe_CurTime, 4, {kRecord}, {}, 0, 0},
      {"CurTime record", kSysProbe_CurTime, 8, {block}, {kRecord}, 0, 0},
      {"CurTimeEx instance", kSysProbe_CurTimeEx, 8, {kRecord}, {}, 0, 0},
      {"CurTimeEx record", kSysProbe_CurTimeEx, 24, {block}, {unused, kRecord}, 0, 0},
      {"FileRead", kSysProbe_SysFileRead, 8, {reading, kRecord, 8}, {}, kAll, 0},
      {"FileWrite", kSysProbe_SysFileWrite, 8, {writing, kRecord, 8}, {}, kAll, 0},
      {"FileGetTime record", kSysProbe_SysFileGetTime, 12, {file, kRecord}, {}, kBool, 0},
      // A refused name buffer leaves the search where it is.
      {"DirRead", kSysProbe_SysDirRead, 256, {search, kRecord, 0}, {}, kBool, 0},
      {"SYSCALL", kSysProbe_SYSCALL, 48, {kRecord}, {}, 0, 0},
      {"SIOTXBIN", kSysProbe_SIOTXBIN, 8, {0, kRecord, 8}, {}, kBool, 0},
      {"SIORX", kSysProbe_SIORX, 520, {kRecord}, {}, 0, 0},
      {"SIORXBIN", kSysProbe_SIORXBIN, 518, {kRecord}, {}, 0, 0},
      {"CBTXPDO", kSysProbe_CBTXPDO, 16, {kRecord}, {}, 0, 0},
      {"CBTXPDOL", kSysProbe_CBTXPDOL, 16, {kRecord}, {}, 0, 0},
      {"CBRXPDO", kSysProbe_CBRXPDO, 15, {kRecord}, {}, 0, 0},
      {"CBRXPDOL", kSysProbe_CBRXPDOL, 15, {kRecord}, {}, 0, 0},
      {"CBTXTELE", kSysProbe_CBTXTELE, 24, {kRecord}, {}, 0, 0},
      {"CBSTATE", kSysProbe_CBSTATE, 26, {kRecord}, {}, 0, 0},
      {"CBErrProtEventInfo", kSysProbe_CBErrProtEventInfo, 18, {kRecord}, {}, 0, 0},
      {"FileOpen path", kSysProbe_SysFileOpen, kText, {kRecord, Text(0x4C0, "w")}, {}, kAll, 0},
      {"FileOpen mode", kSysProbe_SysFileOpen, kText, {fresh, kRecord}, {}, kAll, 0},
      {"FileDelete", kSysProbe_SysFileDelete, kText, {kRecord}, {}, kBool, 0},
      {"FileRename from", kSysProbe_SysFileRename, kText, {kRecord, fresh}, {}, kBool, 0},
      {"FileRename to", kSysProbe_SysFileRename, kText, {file, kRecord}, {}, kBool, 0},
      {"FileCopy to", kSysProbe_SysFileCopy, kText, {kRecord, file}, {}, kHalf, 0},
      {"FileCopy from", kSysProbe_SysFileCopy, kText, {fresh, kRecord}, {}, kHalf, 0},
      {"FileGetSize", kSysProbe_SysFileGetSize, kText, {kRecord}, {}, kAll, 0},
      {"FileGetTime path", kSysProbe_SysFileGetTime, kText, {kRecord, times}, {}, kBool, 0},
      {"DirOpen", kSysProbe_SysDirOpen, kText, {kRecord}, {}, kAll, 0},
      {"DirCreate", kSysProbe_SysDirCreate, kText, {kRecord}, {}, kBool, 0},
      {"DirRemove", kSysProbe_SysDirRemove, kText, {kRecord}, {}, kBool, 0},
      {"DirRename from", kSysProbe_SysDirRename, kText, {kRecord, fresh}, {}, kBool, 0},
      {"DirRename to", kSysProbe_SysDirRename, kText, {sub, kRecord}, {}, kBool, 0},
      {"InetAddr", kSysProbe_SysSockInetAddr, kText, {kRecord}, {}, kAll, kFail},
      {"GetHostByName", kSysProbe_SysSockGetHostByName, kText, {kRecord}, {}, kAll, kFail},
      {"SIOTX", kSysProbe_SIOTX, kText, {0, kRecord}, {}, kBool, 0},
      // The initialisers have no failure value: they give what they always
      // give and clear nothing.
      {"INADDRinit", kSysProbe_INADDRinit, 4, {kRecord, 0}, {}, kBool, 1},
      {"SOCKADDRESSinit", kSysProbe_SOCKADDRESSinit, 16, {kRecord, 0}, {}, kBool, 1},
      {"SOCKET_LINGERinit", kSysProbe_SOCKET_LINGERinit, 4, {kRecord, 0}, {}, kBool, 1},
      {"SOCKET_FD_SETinit", kSysProbe_SOCKET_FD_SETinit, 68, {kRecord, 0}, {}, kBool, 1},
      {"SOCKET_TIMEVALinit", kSysProbe_SOCKET_TIMEVALinit, 8, {kRecord, 0}, {}, kBool, 1},
      {"CurTimeinit", kSysProbe_CurTimeinit, 4, {kRecord, 7}, {}, kBool, 7},
      {"CurTimeExinit", kSysProbe_CurTimeExinit, 8, {kRecord, 7}, {}, kBool, 7},
      {"SysTime64init", kSysProbe_SysTime64init, 8, {kRecord, 7}, {}, kBool, 7},
      {"SystemTimeDateinit", kSysProbe_SystemTimeDateinit, 24, {kRecord, 7}, {}, kBool, 7},
      {"FILETIMEinit", kSysProbe_FILETIMEinit, 12, {kRecord, 7}, {}, kBool, 7},
      {"DIRFILETIMEinit", kSysProbe_DIRFILETIMEinit, 12, {kRecord, 7}, {}, kBool, 7},
      {"SYSCALLinit", kSysProbe_SYSCALLinit, 48, {kRecord, 7}, {}, kBool, 7},
      {"SIORXinit", kSysProbe_SIORXinit, 520, {kRecord, 7}, {}, kBool, 7},
      {"SIORXBINinit", kSysProbe_SIORXBINinit, 518, {kRecord, 7}, {}, kBool, 7},
      {"CBTXPDOinit", kSysProbe_CBTXPDOinit, 16, {kRecord, 7}, {}, kBool, 7},
      {"CBTXPDOLinit", kSysProbe_CBTXPDOLinit, 16, {kRecord, 7}, {}, kBool, 7},
      {"CBRXPDOinit", kSysProbe_CBRXPDOinit, 15, {kRecord, 7}, {}, kBool, 7},
      {"CBRXPDOLinit", kSysProbe_CBRXPDOLinit, 15, {kRecord, 7}, {}, kBool, 7},
      {"CBTXTELEinit", kSysProbe_CBTXTELEinit, 24, {kRecord, 7}, {}, kBool, 7},
      {"CBSTATEinit", kSysProbe_CBSTATEinit, 26, {kRecord, 7}, {}, kBool, 7},
      {"CBErrProtEventInfoinit", kSysProbe_CBErrProtEventInfoinit, 18, {kRecord, 7}, {}, kBool, 7},
  };
  for (const RecordCase &c : cases) {
    // Low memory, a record that straddles the end by one byte or by all but
    // one, one that starts at the end.
    for (std::uint32_t record : {0x10u, end_ - c.size + 1, end_ - 1, end_}) {
      SCOPED_TRACE(std::string(c.name) + " at end - " + std::to_string(end_ - record));
      EXPECT_EQ(Call(c.entry, Resolve(c, record)) & c.mask, c.refused);
      EXPECT_EQ(Guard(), Bytes(kGuard, 0xEE));
    }
  }

  EXPECT_EQ(Files(), files);
  EXPECT_EQ(Call(kSysProbe_SysFileRead, {reading, buffer, 8}), 5u) << "read from the start";
  EXPECT_EQ(Get(0x300, 5), (Bytes{'h', 'e', 'l', 'l', 'o'}));

  // Records, buffers and texts that end right at the end are the program's
  // own.
  const std::uint32_t accepted = Call(kSysProbe_SysSockAccept, {listener, peer, end_ - 4});
  EXPECT_NE(accepted, kFail);
  EXPECT_EQ(Bytes(At(end_ - 4), At(end_)), (Bytes{16, 0, 0, 0}));
  EXPECT_TRUE(CallBool(kSysProbe_SysSockClose, {accepted}));
  EXPECT_EQ(client.Finish(), "0") << "the one connection, accepted and closed";
  ASSERT_TRUE(WriteWords(0x200, {end_ - 8}));
  Call(kSysProbe_CurTime, {block});
  EXPECT_EQ(Bytes(At(end_ - 4), At(end_)), Bytes(4, 0)) << "high word";
  EXPECT_EQ(Call(kSysProbe_SOCKET_FD_SETinit, {end_ - 68, 0}) & kBool, 1u);
  EXPECT_EQ(Bytes(At(end_ - 68), At(end_)), Bytes(68, 0));
  const std::uint8_t address[4] = {10, 1, 2, 3};
  std::memcpy(At(end_ - 4), address, 4);
  ASSERT_TRUE(CallBool(kSysProbe_SysSockInetNtoa, {end_ - 4, buffer, 16}));
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(Get(0x300, 9).data()), 8), "10.1.2.3");
  EXPECT_EQ(Call(kSysProbe_SysSockInetAddr, {TextAtEnd("10.1.2.3")}), 0x0302010Au);
  EXPECT_TRUE(CallBool(kSysProbe_SIOTX, {0, TextAtEnd("hello")}));
  std::memset(At(end_ - 15), 0xEE, 15); // no CANopen master: ERROR alone is set
  Call(kSysProbe_CBRXPDO, {end_ - 15});
  Bytes error(15, 0xEE);
  error[14] = 1;
  EXPECT_EQ(Bytes(At(end_ - 15), At(end_)), error);
  std::memset(At(end_ - 48), 0xEE, 48); // an unknown service
  Call(kSysProbe_SYSCALL, {end_ - 48});
  Bytes results(22, 0); // R1 to R5, then STATUS
  results[20] = results[21] = 0xFF;
  EXPECT_EQ(Bytes(At(end_ - 22), At(end_)), results);
  // The search delivers every name: the refused reads took none.
  std::vector<std::string> names;
  ASSERT_TRUE(CallBool(kSysProbe_SysDirRead, {search, end_ - 256, 0}));
  names.push_back(reinterpret_cast<const char *>(At(end_ - 256)));
  while (CallBool(kSysProbe_SysDirRead, {search, buffer, 0}))
    names.push_back(reinterpret_cast<const char *>(Get(0x300, 256).data()));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"F.TXT", "W.TXT", "\\.", "\\..", "\\SUB"}));
  // Texts of spans on both sides of the check's steps, their terminators on
  // the last byte; and the same texts with no terminator there, running past
  // the end.
  for (std::size_t span : {2, 63, 64, 65, 192, 193, 4033}) {
    const std::uint32_t mode = TextAtEnd(std::string(span - 2, 'b') + 'w');
    const std::uint32_t opened = Call(kSysProbe_SysFileOpen, {fresh, mode});
    EXPECT_NE(opened, 0u) << span;
    EXPECT_TRUE(CallBool(kSysProbe_SysFileClose, {opened}));
    *At(end_ - 1) = 'b';
    EXPECT_EQ(Call(kSysProbe_SysFileOpen, {fresh, mode}), 0u) << span;
  }

  // The program still runs its cycles and serves calls.
  const std::uint32_t cycles = ReadWords(kSysProbeCycles, 1).at(0);
  EXPECT_EQ(Call(kSysProbe_SysSockHtons, {0x1234}) & 0xFFFF, 0x3412u);
  EXPECT_GT(ReadWords(kSysProbeCycles, 1).at(0), cycles);
}

} // namespace
