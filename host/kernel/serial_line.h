#pragma once
// One open serial line: the UART model under both flavours of serial calls.
// Bytes move at the configured speed by the host clock: a receive thread
// hands received bytes to the flavour in chunks of at most 16 (the UART's
// FIFO) once their time on the line has passed, and a transmit thread puts
// queued bytes on the line at the same pace and reports when the queue has
// run empty. In manual time the line moves only as the clock is advanced.
//
// Settings are recorded always (the port keeps them from one open to the next,
// as a UART keeps its registers) and reach the hardware when the port is a
// real terminal device.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "host/kernel/serial_ports.h"
#include "host/kernel/win_types.h"

namespace host {

// What a flavour does with the line's events. Both run on the line's own
// threads, never after SerialLine::Stop has returned.
class SerialSink {
public:
  virtual void Received(const BYTE *bytes, std::size_t count) = 0; // 1..16 bytes
  virtual void TransmitEmpty() = 0;

protected:
  ~SerialSink() = default;
};

class SerialLine {
public:
  static constexpr std::size_t kFifo = 16;

  SerialLine(std::unique_ptr<SerialLease> lease, std::size_t transmitCapacity);
  ~SerialLine();
  SerialLine(const SerialLine &) = delete;
  SerialLine &operator=(const SerialLine &) = delete;

  int Port() const;

  // Starts the receive and transmit threads; the sink must outlive Stop.
  void Start(SerialSink *sink);
  // Ends both threads: no sink call runs after it returns. From the line's
  // own thread (a sink calling it) that thread only ends after the call.
  void Stop();

  void Apply(const LineSettings &settings);
  LineSettings Settings() const;

  // Queues bytes for sending; returns how many were taken. It waits for room
  // until all are queued, the line stops or the clock reaches waitUntilMs
  // (0: take what fits at once; kClockNever: no time limit). In interrupt
  // context it never waits.
  std::size_t Transmit(const BYTE *bytes, std::size_t count, std::uint64_t waitUntilMs);
  std::size_t TransmitQueued() const;
  void SetTransmitCapacity(std::size_t capacity);
  // Holds transmission as if XOFF had been received, or lets it go on.
  void HoldTransmit(bool hold);
  // Waits until every queued byte is on the line, or the clock reaches
  // deadlineMs (host clock); true when drained.
  bool WaitDrained(std::uint64_t deadlineMs);

  // Drops what was received but not yet delivered, or not yet sent.
  void PurgeReceive();
  void PurgeTransmit();

  struct State;

private:
  std::shared_ptr<State> s_;
};

// Manual time: whether the open line of a port has nothing in hand that is
// not yet waiting for its time on the clock (bytes to send or received bytes
// to deliver); true for a port without an open line. A peer in the process
// that waits for this before it advances the clock sees every byte move at
// its own time (tests).
bool SerialLineSettled(int port);
// Manual time: whether the open line of a port holds received bytes that
// wait for their time on the clock; until they are delivered it takes no
// more from its peer, so what the peer wrote meanwhile waits on the clock too.
bool SerialLineReceiveWaiting(int port);

} // namespace host
