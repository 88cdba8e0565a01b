// The socket library called by the booted probe program (sys_probe_fixture.h)
// against nc, socat and python3 on 127.0.0.1: an echo server run by the
// program, a client, UDP, the entries' edge cases, and the refusals that keep
// the program's hands off sockets that are not its own.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "host/net/port_map.h"
#include "tests/plclink/libs/sys_probe_fixture.h"

namespace {

using sys_probe_test::Bytes;
using sys_probe_test::kFail;
using sys_probe_test::Output;
using sys_probe_test::Peer;
using sys_probe_test::Words;

// The tests lay out addresses, buffers and argument words at offsets they choose, have the running
// program make each socket call through Call or CallBool, and read the result back from the same
// offsets. A socket is known by the number its create call returned, and kFail stands for failure.
// The program names port 5000, while host tools need the host port published for it, so StartEcho
// and WaitPublished look that up first. Peers print their own port or data, which First and Finish
// hand to the test.
constexpr std::uint32_t kInet = 2, kStream = 1, kDatagram = 2;

std::string Text(const Bytes &bytes) {
  return std::string(bytes.begin(), bytes.end());
}

Bytes Of(const std::string &text) {
  return Bytes(text.begin(), text.end());
}

// A python3 TCP listener on 127.0.0.1 that prints its port, then runs `body`
// on the accepted connection `c`.
std::string Listener(const std::string &body) {
  // Binding port 0 lets the system pick a free port, and the flush gets its number out before
  // accept blocks. The script sits inside double quotes of a shell command, so `body` must keep to
  // single quotes.
  return "python3 -c \"import socket,sys\n"
         "l=socket.socket();l.bind(('127.0.0.1',0));l.listen(1)\n"
         "print(l.getsockname()[1],flush=True)\n"
         "c,_=l.accept();c.settimeout(30)\n" +
         body + "\"";
}

class SysSockets : public sys_probe_test::SysProbe {
protected:
  std::uint32_t Socket(std::uint32_t type) {
    return Call(kSysProbe_SysSockCreate, {kInet, type, 0});
  }
  // Polls until the port map has an entry, 0 meaning none yet. A timeout is recorded as a failure
  // but 0 is still returned, so the caller runs on. The flag matters because the tests use 5000
  // for both TCP and UDP.
  std::uint16_t WaitPublished(bool stream, std::uint16_t panelPort) {
    EXPECT_TRUE(
        runtime_test::Eventually([&] { return host::net::PublishedPort(stream, panelPort) != 0; }));
    return host::net::PublishedPort(stream, panelPort);
  }
  // Starts the program's echo server and gives the host port it listens
  // on, once it does.
  std::string StartEcho() {
    // Cleared before the start, so that a listener left from an earlier run cannot pass for the
    // new one; the reset test starts the server twice.
    EXPECT_TRUE(WriteWords(kSysProbeListener, {0, 0, 0, 0, 0}));
    EXPECT_TRUE(WriteWords(kSysProbeEcho, {1}));
    EXPECT_TRUE(runtime_test::Eventually([&] {
      // Both 0 and kFail keep the poll going, so a listener that fails to open shows up as a
      // timeout.
      const std::uint32_t listener = ReadWords(kSysProbeListener, 1).at(0);
      return listener != 0 && listener != kFail;
    }));
    return std::to_string(host::net::PublishedPort(true, 5000));
  }
};

TEST_F(SysSockets, ProgramEchoServerServesNcAndPythonClients) {
  const std::string port = StartEcho();
  // With -N, nc shuts down its sending side at the end of the input, which tells the server that
  // no more will come.
  EXPECT_EQ(Output("printf 'hello panel' | nc -N -w 20 127.0.0.1 " + port), "hello panel");
  // Two clients at once, each answered on its own connection.
  EXPECT_EQ(Output("python3 -c \"import socket\n"
                   "a=socket.create_connection(('127.0.0.1'," +
                   port + "),20);b=socket.create_connection(('127.0.0.1'," + port +
                   "),20)\n"
                   "b.sendall(b'two');a.sendall(b'one')\n"
                   "print(a.recv(9).decode(),b.recv(9).decode(),end='')\""),
            "one two");
  // 11 bytes of "hello panel" and 3 each of "one" and "two" make 17.
  EXPECT_EQ(ReadWords(kSysProbeEchoed, 1).at(0), 17u);
}

TEST_F(SysSockets, ProgramClientTalksToAPythonListener) {
  Peer listener(Listener("c.sendall(b'got:'+c.recv(64));c.close()"));
  // The listener's first output line is its port, so it must be read before the connect.
  const auto port = std::uint16_t(std::stoi(listener.First()));
  const std::uint32_t s = Socket(kStream);
  ASSERT_NE(s, kFail);
  PutAddress(0x100, port);
  ASSERT_TRUE(CallBool(kSysProbe_SysSockConnect, {s, M(0x100)}));
  Put(0x200, Of("ping"));
  EXPECT_EQ(Call(kSysProbe_SysSockSend, {s, M(0x200), 4, 0}), 4u);
  // The receive returns what has arrived, not the 64 asked for: "got:" and "ping" are 4 + 4 = 8
  // bytes.
  EXPECT_EQ(Call(kSysProbe_SysSockRecv, {s, M(0x300), 64, 0}), 8u);
  EXPECT_EQ(Text(Get(0x300, 8)), "got:ping");
  EXPECT_EQ(Call(kSysProbe_SysSockRecv, {s, M(0x300), 64, 0}), 0u) << "the peer closed";
  listener.Finish();
  EXPECT_TRUE(CallBool(kSysProbe_SysSockClose, {s}));
  // The first close ends the token's life, so a second close and a send on it both fail.
  EXPECT_FALSE(CallBool(kSysProbe_SysSockClose, {s}));
  EXPECT_EQ(Call(kSysProbe_SysSockSend, {s, M(0x200), 4, 0}), kFail);
}

TEST_F(SysSockets, UdpWithSocatFillsInTheSender) {
  const std::uint32_t u = Socket(kDatagram);
  ASSERT_NE(u, kFail);
  PutAddress(0x100, 5000, 0);
  ASSERT_TRUE(CallBool(kSysProbe_SysSockBind, {u, M(0x100)}));
  const std::string port = std::to_string(WaitPublished(false, 5000));
  // The input of socat ends right after "hi"; -t 3 keeps it waiting up to three seconds for the
  // answer sent below.
  Peer socat("echo ready; printf hi | socat -t 3 - UDP:127.0.0.1:" + port);
  // Filled with a pattern so that the family, port and address checked below must come from the
  // receive.
  Put(0x110, Bytes(16, 0xEE));
  EXPECT_EQ(Call(kSysProbe_SysSockRecvFrom, {u, M(0x200), 64, 0, M(0x110)}), 2u);
  EXPECT_EQ(Text(Get(0x200, 2)), "hi");
  const Bytes sender = Get(0x110, 16);
  EXPECT_EQ(sender[0] | sender[1] << 8, 2);
  EXPECT_NE(PortOf(0x110), 0);
  EXPECT_EQ(Bytes(sender.begin() + 4, sender.begin() + 8), (Bytes{127, 0, 0, 1}));
  // The record goes back unchanged as the destination, which shows that a received sender can be
  // answered directly.
  EXPECT_EQ(Call(kSysProbe_SysSockSendTo, {u, M(0x200), 2, 0, M(0x110)}), 2u);
  EXPECT_EQ(socat.Finish(), "hi");
}

TEST_F(SysSockets, EdgeCasesOfTheEntries) {
  EXPECT_EQ(Call(kSysProbe_SysSockCreate, {99, kStream, 0}), kFail);

  // Bind of a port in use: FALSE, the record as it was.
  const std::uint32_t a = Socket(kStream), b = Socket(kStream);
  PutAddress(0x100, 5000);
  ASSERT_TRUE(CallBool(kSysProbe_SysSockBind, {a, M(0x100)}));
  ASSERT_TRUE(CallBool(kSysProbe_SysSockListen, {a, 2}));
  // The clash must happen on the host, so b is given the host port on which a already listens.
  PutAddress(0x110, WaitPublished(true, 5000));
  const Bytes before = Get(0x110, 16);
  EXPECT_FALSE(CallBool(kSysProbe_SysSockBind, {b, M(0x110)}));
  EXPECT_EQ(Get(0x110, 16), before);
  EXPECT_FALSE(CallBool(kSysProbe_SysSockListen, {b, 1})) << "not bound";

  // Non-blocking accept without a connection: -1, record and length kept.
  ASSERT_TRUE(WriteWords(0x120, {1}));
  // Turns on non-blocking mode; nobody connects to a, so a blocking accept would hold up the
  // program.
  EXPECT_EQ(Call(kSysProbe_SysSockIoctl, {a, 2, M(0x120)}), 0u);
  // The 20 bytes cover the 16-byte record at 0x130 and the length word at 0x140.
  Put(0x130, Bytes(20, 0xEE));
  EXPECT_EQ(Call(kSysProbe_SysSockAccept, {a, M(0x130), M(0x140)}), kFail);
  EXPECT_EQ(Get(0x130, 20), Bytes(20, 0xEE));

  // Select over two sockets, one readable: count 1 and that socket.
  const std::uint32_t u = Socket(kDatagram), v = Socket(kDatagram);
  PutAddress(0x100, 5000, 0);
  ASSERT_TRUE(CallBool(kSysProbe_SysSockBind, {u, M(0x100)}));
  PutAddress(0x150, WaitPublished(false, 5000));
  Put(0x160, Of("abc"));
  ASSERT_EQ(Call(kSysProbe_SysSockSendTo, {v, M(0x160), 3, 0, M(0x150)}), 3u);
  // The count comes first, then the sockets. The readable u stands second, so the call has to move
  // it to the front.
  ASSERT_TRUE(WriteWords(0x200, {2, v, u}));
  ASSERT_TRUE(WriteWords(0x250, {5, 0}));
  EXPECT_EQ(Call(kSysProbe_SysSockSelect, {0, M(0x200), 0, 0, M(0x250)}), 1u);
  EXPECT_EQ(ReadWords(0x200, 2), (Words{1, u}));
  // More than the record holds: -1, the record untouched.
  ASSERT_TRUE(WriteWords(0x200, {17, u}));
  EXPECT_EQ(Call(kSysProbe_SysSockSelect, {0, M(0x200), 0, 0, M(0x250)}), kFail);
  EXPECT_EQ(ReadWords(0x200, 2), (Words{17, u}));

  // Ioctl: 1 the pending bytes, 2 the stack's 0, others 0 without a call.
  ASSERT_TRUE(WriteWords(0x120, {0xEEEE}));
  EXPECT_EQ(Call(kSysProbe_SysSockIoctl, {u, 1, M(0x120)}), 1u);
  // Select consumed nothing, so the three bytes of "abc" are still pending.
  EXPECT_EQ(ReadWords(0x120, 1), Words{3});
  EXPECT_EQ(Call(kSysProbe_SysSockIoctl, {u, 3, M(0x120)}), 0u);
  EXPECT_EQ(Call(kSysProbe_SysSockIoctl, {u, 2, M(0x120)}), 0u);

  // Names and addresses.
  ASSERT_TRUE(WriteWords(0x100, {0xC864A8C0})); // 192.168.100.200
  Put(0x110, Bytes(12, 0xEE));
  // A size of 8 leaves room for 7 characters and the NUL: "192.168". The last 4 of the 12 filled
  // bytes must stay 0xEE.
  EXPECT_TRUE(CallBool(kSysProbe_SysSockInetNtoa, {M(0x100), M(0x110), 8}));
  Bytes cut = Of("192.168");
  cut.push_back(0);
  cut.insert(cut.end(), 4, 0xEE);
  EXPECT_EQ(Get(0x110, 12), cut);
  EXPECT_FALSE(CallBool(kSysProbe_SysSockInetNtoa, {M(0x100), M(0x120), 0}));
  EXPECT_EQ(Call(kSysProbe_SysSockHtons, {0x1234}) & 0xFFFF, 0x3412u);
  EXPECT_EQ(Call(kSysProbe_SysSockNtohs, {0x1234}) & 0xFFFF, 0x3412u);
  EXPECT_EQ(Call(kSysProbe_SysSockHtonl, {0x12345678}), 0x78563412u);
  EXPECT_EQ(Call(kSysProbe_SysSockNtohl, {0x12345678}), 0x78563412u);
  const struct {
    const char *text;
    std::uint32_t inetAddr, hostByName;
  } names[] = {{"127.0.0.1", 0x0100007F, 0x0100007F},
               {"10.1.2.3", 0x0302010A, 0x0302010A},
               {"localhost", kFail, 0x0100007F},
               {"1.2.3.256", kFail, 0}}; // 0: not asked of the resolver
  for (const auto &name : names) {
    Bytes text = Of(name.text);
    text.push_back(0);
    Put(0x300, text);
    EXPECT_EQ(Call(kSysProbe_SysSockInetAddr, {M(0x300)}), name.inetAddr) << name.text;
    if (name.hostByName != 0) {
      EXPECT_EQ(Call(kSysProbe_SysSockGetHostByName, {M(0x300)}), name.hostByName) << name.text;
    }
  }
  EXPECT_TRUE(CallBool(kSysProbe_SysSockGetHostName, {M(0x300), 64}));
  EXPECT_NE(Get(0x300, 1).at(0), 0);
  EXPECT_FALSE(CallBool(kSysProbe_SysSockGetHostName, {M(0x300), 0}));
}

TEST_F(SysSockets, ForeignSocketsAndBuffersAreRefused) {
  const std::uint32_t s = Socket(kDatagram);
  ASSERT_NE(s, kFail);
  // Buffers outside PLC memory fail before the stack sees them.
  EXPECT_EQ(Call(kSysProbe_SysSockRecv, {s, 0x1000, 16, 0}), kFail);
  // The start lies in PLC memory but the length runs past its end, so checking the start alone
  // would not do.
  EXPECT_EQ(Call(kSysProbe_SysSockSend, {s, M(0xFFF0), 0x100000, 0}), kFail);
  EXPECT_FALSE(CallBool(kSysProbe_SysSockGetHostName, {0x1000, 16}));
  // At most 64 sockets at a time.
  unsigned created = 1;
  while (Socket(kDatagram) != kFail)
    ASSERT_LE(++created, 64u);
  EXPECT_EQ(created, 64u);
  // Closing every token leaves the programming link's socket alone.
  EXPECT_EQ(Call(kSysProbeCloseSockets, {0x1000, 0x2000}), 64u);
  EXPECT_EQ(Client({"status"}).exitCode, 0);
  // The closed sockets gave their places back, so a new one can be made.
  EXPECT_NE(Socket(kStream), kFail);
}

TEST_F(SysSockets, AResetClosesTheProgramsSocketsAndTheRestartBinds5000Again) {
  const std::string port = StartEcho();
  // The echoed "x" proves the connection is up before the reset. The second recv then blocks until
  // the connection ends, and an orderly end gives length 0.
  Peer client("python3 -c \"import socket\n"
              "a=socket.create_connection(('127.0.0.1'," +
              port +
              "),20);a.sendall(b'x');print(a.recv(1).decode(),flush=True)\n"
              "print(len(a.recv(9)),end='')\"");
  EXPECT_EQ(client.First(), "x\n");
  ASSERT_EQ(Client({"reset", "cold"}).exitCode, 0);
  EXPECT_EQ(client.Finish(), "0") << "the reset closed the connection";
  ASSERT_EQ(Client({"start"}).exitCode, 0);
  // Succeeds only if the reset released the old listener on 5000.
  const std::string again = StartEcho();
  EXPECT_EQ(Output("printf again | nc -N -w 20 127.0.0.1 " + again), "again");
}

TEST_F(SysSockets, CloseEndsPromptlyWhileTheProgramWaitsInRecv) {
  Peer listener(Listener("print(len(c.recv(9)),end='')"));
  const auto port = std::uint16_t(std::stoi(listener.First()));
  const std::uint32_t s = Socket(kStream);
  PutAddress(0x100, port);
  ASSERT_TRUE(CallBool(kSysProbe_SysSockConnect, {s, M(0x100)}));
  // A blocking receive the peer never answers: the PLC loop waits in it.
  ASSERT_TRUE(WriteWords(kSysProbeCall, {kSysProbe_SysSockRecv, s, M(0x200), 16, 0}));
  // Raised after the call words are in place. No answer is awaited here, since the peer sends
  // nothing.
  ASSERT_TRUE(WriteWords(kSysProbeCounter, {++request_}));
  const auto start = std::chrono::steady_clock::now();
  ProbeRuntime::TearDown();
  // The test framework still runs the fixture's own tear-down after this body, so the runtime is
  // marked as closed.
  opened_ = false;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  // A receive that ran into the peer's 30-second timeout would raise an error and print nothing,
  // so "0" means a real close.
  EXPECT_EQ(listener.Finish(), "0") << "the program's socket was closed";
}

} // namespace
