/*
 * Moves a serial port's bytes between the line and the threads that use its handle. The line
 * delivers input through Received into input_, where Read collects it under lock_ and sleeps on
 * arrived_ when it runs short. Output is not queued here: Write hands it to the line, which has
 * its own transmit queue. Settings live in two places, in dcb_ for the caller to read back and in
 * the line, where SetState and Escape apply them. OpenComDevice builds the object once the port
 * has been claimed.
 */
#include "host/kernel/comm_port.h"

#include <algorithm>
#include <cstring>

#include "host/kernel/clock.h"

namespace host {
namespace {

constexpr std::size_t kDefaultQueue = 4096;

// A port's device-control block at open: its line as the last user left it.
DCB InitialState(const LineSettings &s) {
  DCB d;
  // Flow control, parity checking and the special characters start at zero; only what follows is
  // set.
  std::memset(&d, 0, sizeof d);
  d.DCBlength = sizeof d;
  d.BaudRate = s.baud;
  d.fBinary = 1;
  d.fDtrControl = s.dtr ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
  d.fRtsControl = s.rts ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
  d.ByteSize = s.dataBits;
  d.Parity = s.parity;
  d.StopBits = s.stopBits;
  return d;
}

bool Valid(const DCB &d) {
  if (d.BaudRate == 0 || d.ByteSize < 5 || d.ByteSize > 8 || d.Parity > SPACEPARITY ||
      d.StopBits > TWOSTOPBITS)
    return false;
  if (d.ByteSize == 5 && d.StopBits == TWOSTOPBITS)
    return false;
  // 1.5 stop bits go with 5 data bits alone: 5 with ONE5STOPBITS passes, 8 with it fails.
  return !(d.ByteSize >= 6 && d.StopBits == ONE5STOPBITS);
}

// A deadline n ms from now; MAXDWORD-sized products saturate instead of
// wrapping.
std::uint64_t After(std::uint64_t ms) {
  std::uint64_t now = ClockNowMs();
  // Comparing against the distance to kClockNever avoids forming a sum that could wrap; a wait
  // that long simply has no deadline.
  return ms >= kClockNever - now ? kClockNever : now + ms;
}

} // namespace

ComPort::ComPort(std::unique_ptr<SerialLease> lease)
    : line_(std::move(lease), kDefaultQueue), inputCapacity_(kDefaultQueue),
      dcb_(InitialState(line_.Settings())) {
  // Comes last because Received may be called from here on and needs the queue, its capacity and
  // the lock in place.
  line_.Start(this);
}

ComPort::~ComPort() {
  // line_ is declared first and so destroyed last; without this stop it could still deliver into a
  // queue and lock that are already gone.
  line_.Stop();
}

void ComPort::Received(const BYTE *bytes, std::size_t count) {
  std::lock_guard<std::mutex> l(lock_);
  // Setup may have set a capacity below the present fill, hence the test before subtracting. With
  // 4090 of 4096 bytes queued, 10 arriving bytes leave 6 stored and 4 lost.
  std::size_t room = inputCapacity_ > input_.size() ? inputCapacity_ - input_.size() : 0;
  input_.insert(input_.end(), bytes, bytes + std::min(room, count));
  if (room < count)
    errors_ |= CE_RXOVER;
  // Read measures its interval time-out from this moment, even if the bytes found no room.
  lastArrivalMs_ = ClockNowMs();
  arrived_.notify_all();
}

// Time-outs and aborts are not errors here: the result is ERROR_SUCCESS and done tells how many
// bytes came.
DWORD ComPort::Read(void *buffer, DWORD size, DWORD &done) {
  auto *out = static_cast<BYTE *>(buffer);
  done = 0;
  std::unique_lock<std::mutex> l(lock_);
  const COMMTIMEOUTS t = timeouts_;
  // Comparing with this copy lets PURGE_RXABORT end only reads already under way; a later read
  // starts from the new count.
  const unsigned aborts = readAborts_;
  auto take = [&] {
    std::size_t n = std::min<std::size_t>(size - done, input_.size());
    std::copy_n(input_.begin(), n, out + done);
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(n));
    done += static_cast<DWORD>(n);
  };
  auto woken = [&] { return !input_.empty() || aborts != readAborts_; };
  take();
  // A read of size 0 also ends here, before any time-out counts.
  if (done == size)
    return ERROR_SUCCESS;

  if (t.ReadIntervalTimeout == MAXDWORD) {
    if (t.ReadTotalTimeoutMultiplier == 0 && t.ReadTotalTimeoutConstant == 0)
      return ERROR_SUCCESS; // at once, with what is there
    if (t.ReadTotalTimeoutMultiplier == MAXDWORD && t.ReadTotalTimeoutConstant != MAXDWORD &&
        t.ReadTotalTimeoutConstant != 0) {
      if (done == 0) { // the first bytes to arrive, within the constant
        ClockWaitUntil(l, arrived_, After(t.ReadTotalTimeoutConstant), woken);
        take();
      }
      return ERROR_SUCCESS;
    }
  }
  const bool totalUsed = t.ReadTotalTimeoutMultiplier != 0 || t.ReadTotalTimeoutConstant != 0;
  // Fixed once for the whole read: 20 bytes with multiplier 10 and constant 100 give 300 ms. With
  // both values 0 there is no total limit.
  const std::uint64_t total =
      totalUsed
          ? After(std::uint64_t{t.ReadTotalTimeoutMultiplier} * size + t.ReadTotalTimeoutConstant)
          : kClockNever;
  const bool intervalUsed = t.ReadIntervalTimeout != 0 && t.ReadIntervalTimeout != MAXDWORD;
  while (done < size && aborts == readAborts_) {
    std::uint64_t deadline = total;
    // The interval counts only after a first byte, and the deadline is worked out anew on each
    // pass because Received moves lastArrivalMs_.
    if (intervalUsed && done > 0)
      deadline = std::min(deadline, lastArrivalMs_ + t.ReadIntervalTimeout);
    bool more = ClockWaitUntil(l, arrived_, deadline, woken);
    take();
    if (!more)
      break; // a time-out ended the read
  }
  return ERROR_SUCCESS;
}

DWORD ComPort::Write(const void *buffer, DWORD size, DWORD &done) {
  COMMTIMEOUTS t = Timeouts();
  bool limited = t.WriteTotalTimeoutMultiplier != 0 || t.WriteTotalTimeoutConstant != 0;
  std::uint64_t deadline =
      limited
          ? After(std::uint64_t{t.WriteTotalTimeoutMultiplier} * size + t.WriteTotalTimeoutConstant)
          : kClockNever;
  // A write cut short by its deadline still reports success, with done below size.
  done = static_cast<DWORD>(line_.Transmit(static_cast<const BYTE *>(buffer), size, deadline));
  return ERROR_SUCCESS;
}

DWORD ComPort::Setup(DWORD inQueue, DWORD outQueue) {
  if (inQueue == 0 || outQueue == 0)
    return ERROR_INVALID_PARAMETER;
  {
    std::lock_guard<std::mutex> l(lock_);
    inputCapacity_ = inQueue;
  }
  line_.SetTransmitCapacity(outQueue);
  return ERROR_SUCCESS;
}

DCB ComPort::State() {
  std::lock_guard<std::mutex> l(lock_);
  return dcb_;
}

DWORD ComPort::SetState(const DCB &dcb) {
  if (!Valid(dcb))
    return ERROR_INVALID_PARAMETER;
  {
    std::lock_guard<std::mutex> l(lock_);
    dcb_ = dcb;
  }
  // Starting from the line's present settings keeps those a DCB does not carry, such as breakOn.
  LineSettings s = line_.Settings();
  s.baud = dcb.BaudRate;
  s.dataBits = dcb.ByteSize;
  s.parity = dcb.Parity;
  s.stopBits = dcb.StopBits;
  s.dtr = dcb.fDtrControl != DTR_CONTROL_DISABLE;
  s.rts = dcb.fRtsControl == RTS_CONTROL_ENABLE || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE;
  line_.Apply(s);
  return ERROR_SUCCESS;
}

COMMTIMEOUTS ComPort::Timeouts() {
  std::lock_guard<std::mutex> l(lock_);
  return timeouts_;
}

void ComPort::SetTimeouts(const COMMTIMEOUTS &timeouts) {
  std::lock_guard<std::mutex> l(lock_);
  timeouts_ = timeouts;
}

DWORD ComPort::Purge(DWORD flags) {
  // Unknown bits are refused before anything is dropped.
  if (flags & ~DWORD{PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR})
    return ERROR_INVALID_PARAMETER;
  if (flags & PURGE_TXCLEAR)
    line_.PurgeTransmit();
  // The line first: what it still holds would otherwise land in the emptied
  // queue.
  if (flags & PURGE_RXCLEAR)
    line_.PurgeReceive();
  std::lock_guard<std::mutex> l(lock_);
  if (flags & PURGE_RXCLEAR)
    input_.clear();
  if (flags & PURGE_RXABORT) {
    // The count changes under lock_, so a reader cannot miss it between testing woken and going to
    // sleep.
    ++readAborts_;
    arrived_.notify_all();
  }
  return ERROR_SUCCESS;
}

void ComPort::ClearError(DWORD &errors, COMSTAT &status) {
  std::size_t queued = line_.TransmitQueued();
  std::lock_guard<std::mutex> l(lock_);
  // Errors gather in errors_ until this call, which hands them over once.
  errors = errors_;
  errors_ = 0;
  std::memset(&status, 0, sizeof status);
  status.fXoffHold = xoffHold_;
  status.cbInQue = static_cast<DWORD>(input_.size());
  status.cbOutQue = static_cast<DWORD>(queued);
}

DWORD ComPort::Escape(DWORD function) {
  LineSettings s = line_.Settings();
  switch (function) {
  case SETXOFF:
  case SETXON: {
    std::lock_guard<std::mutex> l(lock_);
    // Flag and line change under one lock, so fXoffHold in ClearError agrees with the last hold
    // requested.
    xoffHold_ = function == SETXOFF;
    line_.HoldTransmit(xoffHold_);
    return ERROR_SUCCESS;
  }
  case SETRTS:
  case CLRRTS:
    s.rts = function == SETRTS;
    break;
  case SETDTR:
  case CLRDTR:
    s.dtr = function == SETDTR;
    break;
  case SETBREAK:
  case CLRBREAK:
    s.breakOn = function == SETBREAK;
    break;
  case RESETDEV: // a printer's function; nothing to do on a serial port
    return ERROR_SUCCESS;
  default:
    return ERROR_INVALID_PARAMETER;
  }
  line_.Apply(s);
  return ERROR_SUCCESS;
}

std::shared_ptr<StreamObject> OpenComDevice(const std::string &device, DWORD, DWORD &error) {
  std::unique_ptr<SerialLease> lease = ClaimSerialPort(ComPortNumber(device.c_str()), error);
  if (!lease)
    return nullptr;
  return std::make_shared<ComPort>(std::move(lease));
}

} // namespace host
