#pragma once
// The PC side of the serial file transfer for tests, written from the wire
// format: it shares no code with the panel's service. It talks over the far
// end of a pseudo-terminal COM port, in real time, and speaks the panel's
// remote commands (ZCOMMAND, then ZDATA and one subpacket with the line;
// answered by ZCOMPL with a code, or ZREPLY with one subpacket).

#include <cstdint>
#include <string>

#include "tests/setup/filetransfer/zm_wire.h"

namespace zmwire {

struct RxHeader {
  int type = -1; // -1 nothing (time-out or damage)
  std::uint32_t pos = 0;
  bool crc32 = false;
  std::uint8_t flags(int zf) const { return static_cast<std::uint8_t>(pos >> (8 * (3 - zf))); }
};

class Client {
public:
  explicit Client(int port);
  ~Client();
  Client(const Client &) = delete;
  Client &operator=(const Client &) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  void Write(const Bytes &bytes);
  void Drain(int quietMs); // reads and drops until the line is quiet

  RxHeader ReadHeader(int timeoutMs);
  // One subpacket after a header of the given kind; false on damage.
  bool ReadSubpacket(bool crc32, Bytes &data, int &end, int timeoutMs);

  // ZRQINIT until the panel's ZRINIT.
  bool Connect();
  // A command; code gets ZCOMPL's code, or -1 with the ZREPLY data in reply.
  bool Command(const std::string &line, int &code, Bytes &reply, bool withNul = true);
  // Offers a file (hex headers, CRC-16): true when it was taken or skipped as
  // skipped says.
  bool SendFile(const std::string &name, const Bytes &data, const std::string &info,
                std::uint8_t management, bool &skipped);
  // Receives the file of a GETFILE: name and data as the panel sent them.
  bool ReceiveFile(std::string &name, Bytes &data, std::string &info);
  // ZFIN and "OO".
  bool Finish();

private:
  int Byte(int timeoutMs);    // a raw byte or -1
  int Decoded(int timeoutMs); // a ZDLE-decoded byte, 0x100 | end for an end marker, -1

  int fd_ = -1;
  int held_ = -1; // a byte read ahead
};

} // namespace zmwire
