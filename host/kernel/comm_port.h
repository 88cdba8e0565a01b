#pragma once
// The object behind a COM port handle of the Win32 communication calls.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "host/kernel/comm.h"
#include "host/kernel/serial_line.h"
#include "host/kernel/stream_object.h"

namespace host {

class ComPort final : public StreamObject, private SerialSink {
public:
  explicit ComPort(std::unique_ptr<SerialLease> lease);
  ~ComPort() override;

  DWORD Read(void *buffer, DWORD size, DWORD &done) override;
  DWORD Write(const void *buffer, DWORD size, DWORD &done) override;

  DWORD Setup(DWORD inQueue, DWORD outQueue);
  DCB State();
  DWORD SetState(const DCB &dcb);
  COMMTIMEOUTS Timeouts();
  void SetTimeouts(const COMMTIMEOUTS &timeouts);
  DWORD Purge(DWORD flags);
  void ClearError(DWORD &errors, COMSTAT &status);
  DWORD Escape(DWORD function);

private:
  void Received(const BYTE *bytes, std::size_t count) override;
  void TransmitEmpty() override {}

  SerialLine line_;
  std::mutex lock_; // guards what follows
  std::condition_variable arrived_;
  std::deque<BYTE> input_;
  std::size_t inputCapacity_;
  std::uint64_t lastArrivalMs_ = 0;
  unsigned readAborts_ = 0;
  DWORD errors_ = 0;
  bool xoffHold_ = false;
  DCB dcb_;
  COMMTIMEOUTS timeouts_{};
};

// The opener of "COMn" for CreateFile: device is the normalised name.
std::shared_ptr<StreamObject> OpenComDevice(const std::string &device, DWORD access, DWORD &error);

} // namespace host
