/*
 * Drives a COM port through the Win32 file and comm calls, with a Peer at the far end of the line.
 * The fixture switches the host clock to manual before it opens COM1, so time-outs and line speed
 * move on only as a case advances them, while the peer's bytes still reach the line in real time.
 * Two helpers bridge the two times: one steps the clock until a condition holds, the other waits
 * in real time until some thread blocks on the clock. Each fixture case must close what it opened,
 * since the teardown expects no handle to be left.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "host/kernel/clock.h"
#include "host/kernel/comm.h"
#include "host/kernel/handles.h"
#include "host/kernel/serial_driver.h"
#include "host/kernel/win32_files.h"
#include "serial_peer.h"

namespace {

using serialtest::Peer;

HANDLE OpenCom(int n) {
  std::string name = "COM" + std::to_string(n);
  return CreateFile(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                    nullptr);
}
DWORD ReadCom(HANDLE h, void *buffer, DWORD size) {
  DWORD done = 0;
  EXPECT_TRUE(ReadFile(h, buffer, size, &done, nullptr));
  return done;
}
DWORD WriteCom(HANDLE h, const void *buffer, DWORD size) {
  DWORD done = 0;
  EXPECT_TRUE(WriteFile(h, buffer, size, &done, nullptr));
  return done;
}

// ClearCommError also clears the error flags it reports, so a call without the errors pointer
// drops whatever was pending.
COMSTAT Status(HANDLE h, DWORD *errors = nullptr) {
  COMSTAT s;
  DWORD e = 0;
  EXPECT_TRUE(ClearCommError(h, &e, &s));
  if (errors)
    *errors = e;
  return s;
}

// Moves manual time on until pred holds (the peer's bytes reach the line in
// real time, so each step also gives the host a moment).
template <class Pred> bool AdvanceUntil(Pred pred, std::uint64_t stepMs = 10) {
  // With the default step, 5000 rounds cover 50 s of manual time and at least 5 s of real time.
  for (int i = 0; i < 5000; ++i) {
    if (pred())
      return true;
    host::ClockAdvance(stepMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The last step may be the one that made pred true, so it is asked once more.
  return pred();
}

// Until a thread sits in a timed wait on the clock (real-time bound).
bool WaitUntilBlocked() {
  // Gives up after about 10 s. A case waits here before it moves the clock, because time advanced
  // before a read has begun would not count towards its time-out.
  for (int i = 0; i < 10000 && host::ClockWaiters() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return host::ClockWaiters() > 0;
}

class Comm : public ::testing::Test {
protected:
  void SetUp() override {
    host::ClockSetManual(true);
    port_ = OpenCom(1);
    ASSERT_NE(port_, INVALID_HANDLE_VALUE);
  }
  void TearDown() override {
    CloseHandle(port_);
    EXPECT_EQ(host::HandleCount(), 0u);
  }
  void SetTimeouts(DWORD interval, DWORD multiplier, DWORD constant) {
    // The two zeros at the end are the write time-outs; in Win32 that means writes have no total
    // time-out.
    COMMTIMEOUTS t{interval, multiplier, constant, 0, 0};
    ASSERT_TRUE(SetCommTimeouts(port_, &t));
  }
  HANDLE port_ = INVALID_HANDLE_VALUE;
};

// A port has one owner, whichever interface opened it: a file handle and a driver handle shut each
// other out in both directions. A taken port and a port that does not exist are told apart by the
// error code.
TEST(CommOpen, SecondOpenFailsInBothFlavours) {
  HANDLE com = OpenCom(2);
  ASSERT_NE(com, INVALID_HANDLE_VALUE);
  EXPECT_EQ(OpenCom(2), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  SerialCallbacks none{sizeof(SerialCallbacks), nullptr, nullptr, nullptr, nullptr};
  EXPECT_EQ(EtsSerialOpen(2, nullptr, &none), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(CloseHandle(com));

  // Closing the file handle has freed the port, so the same check can run with the roles swapped.
  HANDLE driver = EtsSerialOpen(2, nullptr, &none);
  ASSERT_NE(driver, nullptr);
  EXPECT_EQ(OpenCom(2), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EtsSerialClose(driver);
  EXPECT_EQ(OpenCom(7), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(Comm, EmptyNonBlockingReadReturnsNothingAtOnce) {
  // In Win32 this combination makes a read return at once with whatever is already queued.
  SetTimeouts(MAXDWORD, 0, 0);
  char buffer[64];
  // In manual time a read that waited would never come back.
  EXPECT_EQ(ReadCom(port_, buffer, sizeof buffer), 0u);

  Peer peer(1);
  peer.Write({'a', 'b', 'c'});
  // All three bytes must be queued first, because this kind of read does not wait for the rest.
  ASSERT_TRUE(AdvanceUntil([&] { return Status(port_).cbInQue == 3; }));
  EXPECT_EQ(ReadCom(port_, buffer, sizeof buffer), 3u);
  EXPECT_EQ(std::string(buffer, 3), "abc");
}

// Blocks a reader on a second thread for each row and checks both sides of its deadline: for 500
// ms it must still wait at 499 and be back at 500.
TEST_F(Comm, ReadTimeoutsFollowTheClock) {
  struct Case {
    COMMTIMEOUTS timeouts;
    DWORD request;
    std::uint64_t returnsAfterMs; // with nothing arriving
  };
  // The last row works out as 20 x 3 + 40 = 100 ms. In the first row the MAXDWORD multiplier is
  // not a factor but selects the Win32 mode that waits up to the constant for a first byte.
  const Case cases[] = {
      {{MAXDWORD, MAXDWORD, 500, 0, 0}, 10, 500}, // the first bytes, or none within 500 ms
      {{0, 0, 100, 0, 0}, 10, 100},               // the total time-out alone
      {{0, 20, 40, 0, 0}, 3, 100},                // multiplier x bytes + constant
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.returnsAfterMs);
    COMMTIMEOUTS t = c.timeouts;
    ASSERT_TRUE(SetCommTimeouts(port_, &t));
    std::atomic<bool> back{false};
    std::thread reader([&] {
      char buffer[16];
      EXPECT_EQ(ReadCom(port_, buffer, c.request), 0u);
      back = true;
    });
    ASSERT_TRUE(WaitUntilBlocked());
    host::ClockAdvance(c.returnsAfterMs - 1);
    EXPECT_FALSE(back) << "returned early";
    host::ClockAdvance(1); // the reader's time: it leaves its wait
    // The clock has reached the deadline, but the thread still needs real time to wake and store
    // its flag.
    for (int i = 0; i < 5000 && !back; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(back);
    // Joining a reader that still waits would hang, so a failed row first pushes the clock 100 s
    // on, far past the deadlines in the table.
    if (!back)
      host::ClockAdvance(100000); // never leave the reader behind
    reader.join();
  }
}

TEST_F(Comm, PurgeDropsPendingInput) {
  SetTimeouts(MAXDWORD, 0, 0);
  Peer peer(1);
  peer.Write({'o', 'l', 'd'});
  ASSERT_TRUE(AdvanceUntil([&] { return Status(port_).cbInQue == 3; }));
  ASSERT_TRUE(PurgeComm(port_, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR));
  // No clock step lies between the purge and this check, so the queue must have been emptied by
  // the call itself.
  EXPECT_EQ(Status(port_).cbInQue, 0u);
  peer.Write({'n', 'e', 'w'});
  ASSERT_TRUE(AdvanceUntil([&] { return Status(port_).cbInQue == 3; }));
  char buffer[8];
  ASSERT_EQ(ReadCom(port_, buffer, sizeof buffer), 3u);
  EXPECT_EQ(std::string(buffer, 3), "new");
  // The bit lies outside the four PURGE_ flags used above, so the call must refuse it.
  EXPECT_FALSE(PurgeComm(port_, 0x10));
}

TEST_F(Comm, OutputQueueDrainsAtLineSpeedAndOverflowIsReported) {
  DCB dcb;
  ASSERT_TRUE(GetCommState(port_, &dcb));
  ASSERT_TRUE(BuildCommDCB("COM1: baud=1200 parity=N data=8 stop=1", &dcb));
  ASSERT_TRUE(SetCommState(port_, &dcb));
  // The small input queue is for the overflow step at the end; the output queue easily holds the
  // 120-byte block, so the write below need not wait for the line.
  ASSERT_TRUE(SetupComm(port_, 16, 1024));
  Peer peer(1);
  const auto block = serialtest::Pattern(120); // one second at 1200 baud
  ASSERT_EQ(WriteCom(port_, block.data(), 120), 120u);
  // The clock has not moved since the write, so no byte may have left yet.
  EXPECT_EQ(Status(port_).cbOutQue, 120u);
  host::ClockAdvance(500);
  // At 120 characters a second, 500 ms sends 60 bytes and leaves 60. Steps of 1 ms keep the clock
  // close to that point while the condition is awaited; falling below 48 would take more than 600
  // ms.
  ASSERT_TRUE(AdvanceUntil([&] { return Status(port_).cbOutQue <= 64; }, 1));
  EXPECT_GE(Status(port_).cbOutQue, 48u); // half a second gone: about half the bytes
  ASSERT_TRUE(AdvanceUntil([&] { return Status(port_).cbOutQue == 0; }));
  EXPECT_TRUE(peer.Read(120, 5000) == block);

  // Held by XOFF, nothing leaves; XON lets it go.
  ASSERT_TRUE(EscapeCommFunction(port_, SETXOFF));
  WriteCom(port_, "xy", 2);
  // Enough line time for 12 characters, so both bytes would be gone if they were not held.
  host::ClockAdvance(100);
  COMSTAT held = Status(port_);
  EXPECT_EQ(held.cbOutQue, 2u);
  EXPECT_TRUE(held.fXoffHold);
  ASSERT_TRUE(EscapeCommFunction(port_, SETXON));
  ASSERT_TRUE(AdvanceUntil([&] { return Status(port_).cbOutQue == 0; }));

  // 40 bytes into a 16-byte input queue: 16 kept, the loss reported once.
  peer.Write(serialtest::Pattern(40));
  // Fetching the flags clears them, so the predicate must judge them in the same call. Once it
  // holds, no further clock step follows, and the next fetch must find no error.
  ASSERT_TRUE(AdvanceUntil([&] {
    DWORD errors = 0;
    Status(port_, &errors);
    return errors == CE_RXOVER;
  }));
  DWORD errors = 0;
  EXPECT_EQ(Status(port_, &errors).cbInQue, 16u);
  EXPECT_EQ(errors, 0u);
}

TEST(CommState, ModeTextsAndWhatSetCommStateRefuses) {
  DCB d;
  std::memset(&d, 0, sizeof d);
  ASSERT_TRUE(BuildCommDCB("COM1: baud=9600 parity=E data=8 stop=1", &d));
  EXPECT_EQ(d.BaudRate, 9600u);
  EXPECT_EQ(d.Parity, EVENPARITY);
  EXPECT_EQ(d.ByteSize, 8);
  EXPECT_EQ(d.StopBits, ONESTOPBIT);
  // The text names neither of these two fields. DTR must have been switched on by the call, as the
  // zeroed struct started with it off.
  EXPECT_EQ(d.fDtrControl, DTR_CONTROL_ENABLE);
  EXPECT_EQ(d.fOutX, 0u);
  // The short form gives baud rate, parity, data bits and stop bits by position. The struct still
  // holds the previous result, so all four must be overwritten.
  ASSERT_TRUE(BuildCommDCB("COM3:19200,o,7,2", &d));
  EXPECT_EQ(d.BaudRate, 19200u);
  EXPECT_EQ(d.Parity, ODDPARITY);
  EXPECT_EQ(d.ByteSize, 7);
  EXPECT_EQ(d.StopBits, TWOSTOPBITS);
  for (const char *bad :
       {"COM1: baud=fast", "COM1: parity=X", "COM1: data=9", "COM1: stop=3", "COM1: speed=9600"})
    EXPECT_FALSE(BuildCommDCB(bad, &d)) << bad;

  host::ClockSetManual(true);
  HANDLE port = OpenCom(1);
  ASSERT_NE(port, INVALID_HANDLE_VALUE);
  struct Case {
    const char *mode;
    bool accepted;
  };
  // One and a half stop bits go only with 5 data bits, and two stop bits do not go with 5. The
  // text parser accepts every row; it is SetCommState that refuses the bad pairs.
  const Case cases[] = {
      {"baud=9600 data=8 stop=1.5", false}, {"baud=9600 data=6 stop=1.5", false},
      {"baud=9600 data=5 stop=1.5", true},  {"baud=9600 data=5 stop=2", false},
      {"baud=9600 data=7 stop=2", true},    {"baud=38400 parity=M data=8 stop=1", true},
  };
  for (const Case &c : cases) {
    // Starts each row from what the port holds now, so fields the text does not name are carried
    // over.
    ASSERT_TRUE(GetCommState(port, &d));
    ASSERT_TRUE(BuildCommDCB(c.mode, &d)) << c.mode;
    EXPECT_EQ(SetCommState(port, &d), c.accepted ? TRUE : FALSE) << c.mode;
  }
  // The last row was accepted, so its values must be the ones in force.
  DCB now;
  ASSERT_TRUE(GetCommState(port, &now));
  EXPECT_EQ(now.BaudRate, 38400u);
  EXPECT_EQ(now.Parity, MARKPARITY);
  CloseHandle(port);
}

} // namespace
