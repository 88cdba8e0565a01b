/*
 * Exercises the driver-level serial calls, where received data arrives through callbacks instead
 * of reads. The context given at open comes back with each callback, which lets OnReceive gather
 * bytes for a case to compare with what a Peer wrote. The callbacks run on another thread, so
 * shared results sit behind a mutex or in atomics, and the gathered bytes are read without the
 * lock only after the port is closed. The fixture returns the clock to real time before each case,
 * and the pacing case then switches it to manual.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "host/kernel/clock.h"
#include "host/kernel/comm.h"
#include "host/kernel/handles.h"
#include "host/kernel/interrupts.h"
#include "host/kernel/serial_driver.h"
#include "host/kernel/win32_files.h"
#include "serial_peer.h"

namespace {

using serialtest::Pattern;
using serialtest::Peer;

// What the callbacks saw; they run on the port's receive thread.
struct Received {
  std::mutex lock;
  std::vector<BYTE> bytes;
  // Guarded by lock, as bytes is; the counters below are atomic and need no lock.
  std::size_t largestChunk = 0;
  std::atomic<int> calls{0};
  std::atomic<int> outsideInterruptContext{0};
  std::atomic<int> transmitEmpty{0};

  std::size_t Count() {
    std::lock_guard<std::mutex> g(lock);
    return bytes.size();
  }
};

void OnReceive(void *context, DWORD count, const BYTE *bytes) {
  auto *r = static_cast<Received *>(context);
  // Receive callbacks are expected to run as an interrupt handler would, with the interrupt lock
  // held. A breach is only counted here, and the case judges the count after the close.
  if (!host::InterruptLockHeld())
    ++r->outsideInterruptContext;
  std::lock_guard<std::mutex> g(r->lock);
  r->bytes.insert(r->bytes.end(), bytes, bytes + count);
  r->largestChunk = std::max<std::size_t>(r->largestChunk, count);
  ++r->calls;
}

int OnTransmitEmpty(void *context) {
  ++static_cast<Received *>(context)->transmitEmpty;
  return 0;
}

// Both functions use the context as a Received, so a case that opens with a null context must
// neither send nor receive.
const SerialCallbacks kCallbacks = {sizeof(SerialCallbacks), OnTransmitEmpty, OnReceive, nullptr,
                                    nullptr};

// Measures with steady_clock, so the bound holds whatever mode the host clock is in. The predicate
// is asked before the deadline is looked at, so a condition that already holds succeeds at once.
template <class Pred> bool WaitReal(Pred pred, int ms = 20000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Real time unless a case says otherwise; the cases share a process when the
// program runs on its own.
class EtsSerial : public ::testing::Test {
protected:
  void SetUp() override { host::ClockSetManual(false); }
};

TEST_F(EtsSerial, PortNamesAndNumbers) {
  EXPECT_EQ(EtsSerialGetPortnum("COM1"), 1);
  EXPECT_EQ(EtsSerialGetPortnum("com3"), 3);
  EXPECT_EQ(EtsSerialGetPortnum("COM"), -1);
  EXPECT_EQ(EtsSerialGetPortnum("LPT1"), -1);
  EXPECT_EQ(EtsSerialOpen(9, nullptr, &kCallbacks), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  SerialCallbacks wrongSize = kCallbacks;
  // Open must refuse a table whose size field does not match the struct.
  wrongSize.size = 16;
  EXPECT_EQ(EtsSerialOpen(1, nullptr, &wrongSize), nullptr);
}

TEST_F(EtsSerial, HundredKilobytesArriveInOrderInFifoChunksAtLineSpeed) {
  host::ClockSetManual(true);
  Received r;
  HANDLE port = EtsSerialOpen(1, &r, &kCallbacks);
  ASSERT_NE(port, nullptr);
  ASSERT_TRUE(EtsSerialSetSpeed(port, 115200));
  EXPECT_EQ(EtsSerialGetSpeed(port), 115200u);
  Peer peer(1);
  ASSERT_TRUE(peer.IsOpen());
  const std::vector<BYTE> sent = Pattern(100 * 1024);
  // Needs its own thread: Write waits while the line is full, and the line empties only as the
  // loop below advances the clock.
  std::thread writer([&] { peer.Write(sent); });

  // 8N1 is 10 bits a character: never more than the clock allows.
  std::uint64_t clockMs = 0;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (r.Count() < sent.size() && std::chrono::steady_clock::now() < end) {
    // At 115200 baud, 20 ms allow 230 characters and 40 ms allow 460. The count is checked before
    // the next advance, so it is held against time already granted.
    std::size_t allowed = static_cast<std::size_t>(clockMs * 115200 / 10 / 1000);
    ASSERT_LE(r.Count(), allowed) << "at " << clockMs << " ms";
    host::ClockAdvance(20);
    clockMs += 20;
  }
  // A writer facing a full line would keep waiting, and the join would hang.
  if (r.Count() < sent.size())
    peer.StopWriting(); // let the writer give up
  writer.join();
  EXPECT_TRUE(EtsSerialClose(port));
  // No lock is needed from here on, since a closed port makes no more callbacks.
  ASSERT_EQ(r.bytes.size(), sent.size());
  EXPECT_TRUE(r.bytes == sent);
  EXPECT_LE(r.largestChunk, 16u);
  EXPECT_EQ(r.outsideInterruptContext, 0);
}

TEST_F(EtsSerial, SecondOpenOfAPortFails) {
  HANDLE first = EtsSerialOpen(2, nullptr, &kCallbacks);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(EtsSerialOpen(2, nullptr, &kCallbacks), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(EtsSerialClose(first));
  // The handle is dead after the first close, so closing it again must fail.
  EXPECT_FALSE(EtsSerialClose(first));
  HANDLE again = EtsSerialOpen(2, nullptr, &kCallbacks);
  EXPECT_NE(again, nullptr);
  EXPECT_TRUE(CloseHandle(again)); // the kernel's close works as well
  EXPECT_EQ(host::HandleCount(), 0u);
}

TEST_F(EtsSerial, SettingsAreKeptFromOneOpenToTheNextInBothFlavours) {
  HANDLE port = EtsSerialOpen(2, nullptr, &kCallbacks); // no other case sets COM2
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(EtsSerialGetSpeed(port), 9600u);
  EXPECT_EQ(EtsSerialGetControl(port), 0x0303u);
  EXPECT_FALSE(EtsSerialSetSpeed(port, 0));
  EXPECT_TRUE(EtsSerialSetSpeed(port, 38400));
  // The low byte is laid out like a UART's line control register: 0x1E is binary 11110, where the
  // low 10 means 7 data bits, the next 1 two stop bits and the top 11 even parity.
  EXPECT_TRUE(EtsSerialSetControl(port, 0x031E)); // 7 data bits, 2 stop bits, even parity
  EXPECT_EQ(EtsSerialGetSpeed(port), 38400u);
  EXPECT_EQ(EtsSerialGetControl(port), 0x031Eu);
  EtsSerialClose(port);
  // Zero marks a handle that is no longer open. It cannot be mistaken for a rate, because setting
  // a speed of 0 is refused.
  EXPECT_EQ(EtsSerialGetSpeed(port), 0u);

  // Like a UART's registers, the settings outlive the open.
  port = EtsSerialOpen(2, nullptr, &kCallbacks);
  EXPECT_EQ(EtsSerialGetSpeed(port), 38400u);
  EXPECT_EQ(EtsSerialGetControl(port), 0x031Eu);
  EtsSerialClose(port);
  // The Win32 side must show the same stored settings, with 0x1E now spread over the size, parity
  // and stop bit fields.
  HANDLE com =
      CreateFile("COM2", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(com, INVALID_HANDLE_VALUE);
  DCB dcb;
  ASSERT_TRUE(GetCommState(com, &dcb));
  EXPECT_EQ(dcb.BaudRate, 38400u);
  EXPECT_EQ(dcb.ByteSize, 7);
  EXPECT_EQ(dcb.Parity, EVENPARITY);
  EXPECT_EQ(dcb.StopBits, TWOSTOPBITS);
  CloseHandle(com);
}

TEST_F(EtsSerial, TransmitLosesNoByteAndReportsTheEmptyQueue) {
  Received r;
  HANDLE port = EtsSerialOpen(3, &r, &kCallbacks);
  ASSERT_NE(port, nullptr);
  EtsSerialSetSpeed(port, 921600);
  Peer peer(3);
  // More than the driver's queue holds: the sender waits for room.
  const std::vector<BYTE> sent = Pattern(20000);
  std::vector<BYTE> got;
  // Reads while the main thread sends, so that the line keeps emptying and the waiting sender gets
  // room.
  std::thread reader([&] { got = peer.Read(sent.size(), 30000); });
  int taken = 0;
  // Twenty blocks of 1000 bytes. Adding up the results means that a short count or a -1 in any
  // block spoils the total.
  for (std::size_t at = 0; at < sent.size(); at += 1000)
    taken += EtsSerialTransmit(port, 1000, sent.data() + at);
  reader.join();
  EXPECT_EQ(taken, static_cast<int>(sent.size()));
  EXPECT_TRUE(got == sent);
  // The peer may have its last byte before the callback has run, so the callback is awaited.
  EXPECT_TRUE(WaitReal([&] { return r.transmitEmpty > 0; }));

  // Synchronous: done within the time-out, or not when the line is too slow.
  EXPECT_EQ(host::SerialTransmitDrained(port, 100, sent.data(), 5000), 1);
  EtsSerialSetSpeed(port, 1200);
  EXPECT_EQ(host::SerialTransmitDrained(port, 100, sent.data(), 100), 0); // 833 ms of line time
  EXPECT_EQ(EtsSerialTransmit(nullptr, 1, sent.data()), -1);

  // With interrupts disabled nothing waits: what fits in the queue is taken.
  _disable();
  // The request is larger than the 4096 bytes allowed for below, so a partial count has to come
  // back instead of a wait for room.
  int fits = EtsSerialTransmit(port, 8000, sent.data());
  _enable();
  EXPECT_GT(fits, 0);
  EXPECT_LE(fits, 4096);
  EtsSerialClose(port);
}

// The open flag goes up before the port is opened and down only after the close has returned, so a
// receive callback that finds it down has outlived its port.
TEST_F(EtsSerial, NoCallbackAfterCloseOverAThousandCyclesUnderTraffic) {
  Peer peer(4);
  peer.StartWriting(Pattern(512));
  struct Watch {
    std::atomic<bool> open{false};
    std::atomic<int> calls{0};
    std::atomic<int> late{0};
  } watch;
  SerialCallbacks callbacks = kCallbacks;
  // A lambda without captures converts to the plain function pointer the table needs; its state
  // comes in through the context.
  callbacks.receive = [](void *context, DWORD, const BYTE *) {
    auto *w = static_cast<Watch *>(context);
    ++w->calls;
    if (!w->open)
      ++w->late;
  };
  // OnTransmitEmpty would take the context for a Received, but here it is a Watch.
  callbacks.transmitEmpty = nullptr;
  for (int cycle = 0; cycle < 1000; ++cycle) {
    watch.open = true;
    HANDLE port = EtsSerialOpen(4, &watch, &callbacks);
    ASSERT_NE(port, nullptr) << "cycle " << cycle;
    EtsSerialSetSpeed(port, 921600);
    // Holds for cycles 0, 100 and so on up to 900. A call counted after this open shows that data
    // reached this very port.
    if (cycle % 100 == 0) { // now and then make sure traffic really flows
      int before = watch.calls;
      EXPECT_TRUE(WaitReal([&] { return watch.calls > before; }));
    }
    ASSERT_TRUE(EtsSerialClose(port));
    watch.open = false;
  }
  // With the port closed nothing drains the line, but the stop flag also ends a Write that is
  // waiting for room.
  peer.StopWriting();
  EXPECT_EQ(watch.late, 0);
  EXPECT_GT(watch.calls, 0);
  EXPECT_EQ(host::HandleCount(), 0u);
}

} // namespace
