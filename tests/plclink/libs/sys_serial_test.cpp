// The serial library called by the booted probe program
// (sys_probe_fixture.h) with python3 on the other ends of the ports'
// pseudo-terminals.
#include <gtest/gtest.h>

#include <string>

#include "host/kernel/comm.h"
#include "host/kernel/win32_files.h"
#include "tests/plclink/libs/sys_probe_fixture.h"

namespace {

using sys_probe_test::Bytes;
using sys_probe_test::kFail;
using sys_probe_test::OnPeer;
using sys_probe_test::Peer;
using sys_probe_test::PeerReads;

// Turns the word that SysComOpen gave the program back into the handle it stands for. The plug-in
// runs in this process, so the test can ask the host directly about the same port.
HANDLE Handle(std::uint32_t token) {
  return reinterpret_cast<HANDLE>(std::uintptr_t(token));
}

class SysSerial : public sys_probe_test::SysProbe {
protected:
  // SetUp asks for this before the program boots, so the override must not depend on anything
  // SetUp prepares.
  bool ManualClock() const override { return false; }

  // A COMSETTINGS record at `offset`.
  void PutSettings(std::uint32_t offset, std::int16_t port, std::uint32_t baud, std::uint8_t stop,
                   std::uint8_t parity, std::uint32_t bufferSize) {
    // The record is packed: the speed sits unaligned at byte 2, hence memcpy, and bytes 8 to 11
    // stay zero. It fills 16 bytes, so records at 0x100 and 0x110 adjoin without overlap.
    Bytes r(16, 0);
    std::memcpy(&r[0], &port, 2);
    std::memcpy(&r[2], &baud, 4);
    r[6] = stop;
    r[7] = parity;
    std::memcpy(&r[12], &bufferSize, 4);
    Put(offset, r);
  }
  std::uint32_t Open(int port) { return Call(kSysProbe_SysComOpen, {std::uint32_t(port)}); }
  // Gathers bytes that may arrive in pieces: after a read of 2, the next goes to M(0x402) with
  // room for 62. `want` must not exceed 64. The limit counts calls, not time, so a silent line
  // ends in a short count.
  std::uint32_t ReadAll(std::uint32_t h, std::size_t want) {
    std::uint32_t got = 0;
    for (int i = 0; i < 2000 && got < want; ++i)
      got += Call(kSysProbe_SysComRead, {h, M(0x400) + got, 64 - got});
    return got;
  }
};

TEST_F(SysSerial, BytesBothWaysAt9600EvenParity) {
  const std::uint32_t h = Open(2);
  ASSERT_NE(h, kFail);
  // Before its settings a port neither reads nor writes.
  Bytes text = {'h', 'e', 'l', 'l', 'o'};
  Put(0x200, text);
  // The port is open here, so the zeros come from the missing settings, not from a bad handle.
  EXPECT_EQ(Call(kSysProbe_SysComWrite, {h, M(0x200), 5}), 0u);
  EXPECT_EQ(Call(kSysProbe_SysComRead, {h, M(0x300), 16}), 0u);

  PutSettings(0x100, 2, 9600, 0, 2, 64);
  ASSERT_TRUE(CallBool(kSysProbe_SysComSetSettings, {h, M(0x100)}));
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  // Reads back what the record became: stop 0 is one stop bit, parity 2 is even.
  ASSERT_TRUE(GetCommState(Handle(h), &dcb));
  EXPECT_EQ(dcb.BaudRate, 9600u);
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.Parity, EVENPARITY);
  EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
  EXPECT_EQ(dcb.fRtsControl, unsigned(RTS_CONTROL_TOGGLE));
  // The even parity bit is still in use; this flag only governs checking on receipt.
  EXPECT_EQ(dcb.fParity, 0u);
  EXPECT_EQ(dcb.fOutX | dcb.fInX | dcb.fOutxCtsFlow, 0u);
  EXPECT_EQ(Call(kSysProbe_SysComRead, {h, M(0x300), 16}), 0u) << "nothing came";

  {
    // The peer says ready only once its end is open and raw, so the write must wait for that line.
    // It ends at the fifth byte; the 10 seconds only bound a failure.
    Peer peer(PeerReads(2, 5, 10));
    ASSERT_EQ(peer.First(), "ready\n");
    EXPECT_EQ(Call(kSysProbe_SysComWrite, {h, M(0x200), 5}), 5u);
    EXPECT_EQ(peer.Finish(), "hello");
  }
  {
    // The sleep keeps the peer's end open while ReadAll collects the bytes.
    Peer peer(OnPeer(2, "os.write(f,b'world');time.sleep(1)"));
    ASSERT_EQ(peer.First(), "ready\n");
    EXPECT_EQ(ReadAll(h, 5), 5u);
    EXPECT_EQ(Get(0x400, 5), (Bytes{'w', 'o', 'r', 'l', 'd'}));
  }
  {
    // More than the transmit queue holds: nothing goes out.
    Peer peer(PeerReads(2, 100, 1));
    ASSERT_EQ(peer.First(), "ready\n");
    Put(0x200, Bytes(100, 'x'));
    // The queue holds 64, yet the result is 0 and not 64: a write is taken whole or refused. The
    // peer confirms it with one second of silence.
    EXPECT_EQ(Call(kSysProbe_SysComWrite, {h, M(0x200), 100}), 0u);
    EXPECT_EQ(peer.Finish(), "");
  }
  // Buffers outside PLC memory.
  EXPECT_EQ(Call(kSysProbe_SysComWrite, {h, 0x1000, 4}), 0u);
  EXPECT_EQ(Call(kSysProbe_SysComRead, {h, 0x1000, 4}), 0u);

  EXPECT_TRUE(CallBool(kSysProbe_SysComClose, {h}));
  // The first close ended the handle, so a second close and a write through it are both refused.
  EXPECT_FALSE(CallBool(kSysProbe_SysComClose, {h}));
  EXPECT_EQ(Call(kSysProbe_SysComWrite, {h, M(0x200), 5}), 0u);
}

TEST_F(SysSerial, TwoPortsKeepTheirOwnStateAndSurviveEachOthersClose) {
  const std::uint32_t a = Open(2), b = Open(3);
  ASSERT_NE(a, kFail);
  ASSERT_NE(b, kFail);
  EXPECT_EQ(Open(2), kFail) << "open once at a time";
  PutSettings(0x100, 2, 19200, 2, 1, 64);
  PutSettings(0x110, 3, 9600, 0, 0, 16);
  ASSERT_TRUE(CallBool(kSysProbe_SysComSetSettings, {a, M(0x100)}));
  // SysComSettings takes the same record as SysComSetSettings.
  ASSERT_TRUE(CallBool(kSysProbe_SysComSettings, {b, M(0x110)}));
  Put(0x200, Bytes(20, 'y'));
  EXPECT_EQ(Call(kSysProbe_SysComWrite, {b, M(0x200), 20}), 0u) << "16 bytes of room";
  EXPECT_TRUE(CallBool(kSysProbe_SysComClose, {b}));
  {
    Peer peer(PeerReads(2, 20, 10));
    ASSERT_EQ(peer.First(), "ready\n");
    // The same 20 bytes that the 16-byte port refused fit this port's 64, after the other port has
    // closed.
    EXPECT_EQ(Call(kSysProbe_SysComWrite, {a, M(0x200), 20}), 20u);
    EXPECT_EQ(peer.Finish(), std::string(20, 'y'));
  }
  // A second set-up replaces the port's own state.
  PutSettings(0x100, 2, 9600, 0, 0, 8);
  ASSERT_TRUE(CallBool(kSysProbe_SysComSetSettings, {a, M(0x100)}));
  // The queue is now 8 bytes, so the 20 that went out before are refused.
  EXPECT_EQ(Call(kSysProbe_SysComWrite, {a, M(0x200), 20}), 0u);
  // A failed set-up (speed 0) closes the port.
  PutSettings(0x100, 2, 0, 0, 0, 8);
  EXPECT_FALSE(CallBool(kSysProbe_SysComSetSettings, {a, M(0x100)}));
  EXPECT_FALSE(CallBool(kSysProbe_SysComClose, {a}));
  // A port opens once at a time, so this succeeds only if the failed set-up really released it.
  const std::uint32_t again = Open(2);
  EXPECT_NE(again, kFail);
  EXPECT_TRUE(CallBool(kSysProbe_SysComClose, {again}));
}

TEST_F(SysSerial, PortsTheProgramDoesNotHoldAreRefusedAndLeftOpen) {
  // Another user of the process holds COM4.
  const HANDLE held =
      CreateFile("COM4", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // A live handle of this process, but not one the program got from SysComOpen; the entries must
  // tell the two apart.
  const auto token = std::uint32_t(reinterpret_cast<std::uintptr_t>(held));
  EXPECT_EQ(Open(4), kFail);
  PutSettings(0x100, 4, 9600, 0, 0, 64);
  EXPECT_FALSE(CallBool(kSysProbe_SysComSetSettings, {token, M(0x100)}));
  EXPECT_FALSE(CallBool(kSysProbe_SysComSetSettings, {kFail, M(0x100)}));
  EXPECT_EQ(Call(kSysProbe_SysComWrite, {token, M(0x200), 1}), 0u);
  EXPECT_FALSE(CallBool(kSysProbe_SysComClose, {token}));
  EXPECT_FALSE(CallBool(kSysProbe_SysComClose, {kFail}));
  // Closing succeeds only if the program's refused close left the handle alone.
  EXPECT_TRUE(CloseHandle(held)) << "still open";
  // Left open on purpose, for the reset to close.
  const std::uint32_t mine = Open(4);
  EXPECT_NE(mine, kFail);
  // A reset closes what the program holds.
  ASSERT_EQ(Client({"reset", "cold"}).exitCode, 0);
  // Share mode 0 asks for the port exclusively, so a port still held by the program would make
  // this fail.
  const HANDLE after =
      CreateFile("COM4", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(after, INVALID_HANDLE_VALUE);
  CloseHandle(after);
}

} // namespace
