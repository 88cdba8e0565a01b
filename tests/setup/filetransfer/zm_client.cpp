/*
 * Plays the PC's part of the protocol in layers: Byte takes raw bytes from the line, Decoded
 * removes the ZDLE escapes, and ReadHeader and ReadSubpacket check the CRCs. The exchanges above
 * them send frames built by zm_wire.h through Write and then wait for the answering header. A
 * subpacket has to be read directly after its header and with that header's crc32, because the
 * data itself does not tell which CRC follows. The layers share held_, which returns a byte that
 * ReadHeader took too far.
 */
#include "tests/setup/filetransfer/zm_client.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "host/kernel/serial_ports.h"

namespace zmwire {
namespace {

int Now() {
  using namespace std::chrono;
  return static_cast<int>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Only lower-case digits count. A time-out's -1 also ends as -1, so ReadHeader needs one check for
// both.
int HexValue(int c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

} // namespace

Client::Client(int port) {
  const std::string path = host::SerialPeerPath(port);
  // An empty path leaves fd_ at -1, which IsOpen reports. O_NONBLOCK makes read and write return
  // at once, leaving the waiting to poll.
  if (!path.empty())
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

Client::~Client() {
  if (fd_ >= 0)
    close(fd_);
}

void Client::Write(const Bytes &bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // The line may take only part of the buffer, so the rest is offered again after up to 10 ms.
    // The call returns only when everything is written, and therefore needs an open line.
    const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    pollfd p{fd_, POLLOUT, 0};
    poll(&p, 1, 10);
  }
}

int Client::Byte(int timeoutMs) {
  if (held_ >= 0) {
    const int c = held_;
    held_ = -1;
    return c;
  }
  const int end = Now() + timeoutMs;
  for (;;) {
    std::uint8_t b;
    // Reading comes before the deadline check, so even a time-out of 0 picks up a byte that is
    // already waiting.
    if (read(fd_, &b, 1) == 1)
      return b;
    const int left = end - Now();
    if (left <= 0)
      return -1;
    pollfd p{fd_, POLLIN, 0};
    poll(&p, 1, left);
  }
}

void Client::Drain(int quietMs) {
  // The time-out starts afresh with each byte, so quietMs is the length of the silence, not of the
  // whole call.
  while (Byte(quietMs) >= 0) {
  }
}

int Client::Decoded(int timeoutMs) {
  for (;;) {
    int c = Byte(timeoutMs);
    if (c < 0)
      return -1;
    // Bare XON and XOFF, with or without the top bit, are flow control. As data they come escaped:
    // 0x11 arrives as 0x18 0x51 and is restored below.
    if (c == 0x11 || c == 0x13 || c == 0x91 || c == 0x93)
      continue;
    if (c != 0x18)
      return c;
    c = Byte(timeoutMs);
    if (c < 0)
      return -1;
    // The added 0x100 keeps an end marker apart from data: 'k' becomes 0x16B, while a plain 0x6B
    // stays below 0x100.
    if (c >= 'h' && c <= 'k')
      return 0x100 | c;
    if (c == 'l')
      return 0x7F;
    if (c == 'm')
      return 0xFF;
    return c ^ 0x40;
  }
}

RxHeader Client::ReadHeader(int timeoutMs) {
  RxHeader h;
  // This deadline covers only the search for '*'. Later bytes have time-outs of their own, so a
  // call can last longer than timeoutMs.
  const int end = Now() + timeoutMs;
  for (;;) {
    int c;
    do {
      const int left = end - Now();
      if (left <= 0)
        return h;
      c = Byte(left);
      if (c < 0)
        return h;
    } while (c != '*');
    // Hex headers start with two stars and binary ones with one; both end up at the ZDLE here.
    do
      c = Byte(1000);
    while (c == '*');
    if (c != 0x18)
      continue;
    const int format = Byte(1000);
    Bytes raw;
    if (format == 'B') {
      // Seven bytes: the type, four of position and two of CRC.
      for (int i = 0; i < 7; ++i) {
        const int hi = HexValue(Byte(1000)), lo = HexValue(Byte(1000));
        if (hi < 0 || lo < 0)
          return h;
        raw.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
      }
      Bytes head(raw.begin(), raw.begin() + 5);
      if (Crc16(head) != (raw[5] << 8 | raw[6]))
        return h;
      // CR, LF and maybe XON end it; a data subpacket may follow right away.
      for (int i = 0; i < 3; ++i) {
        const int c = Byte(50);
        if (c < 0)
          break;
        if (c != 0x0D && c != 0x0A && c != 0x8D && c != 0x8A && c != 0x11) {
          // This byte already belongs to the next frame, and dropping it would damage the
          // subpacket that follows.
          held_ = c;
          break;
        }
      }
      raw = head;
    } else if (format == 'A' || format == 'C') {
      const int count = format == 'C' ? 9 : 7;
      for (int i = 0; i < count; ++i) {
        const int b = Decoded(1000);
        if (b < 0 || b > 0xFF)
          return h;
        raw.push_back(static_cast<std::uint8_t>(b));
      }
      Bytes head(raw.begin(), raw.begin() + 5);
      if (format == 'C') {
        // CRC-32 comes low byte first, whereas CRC-16 comes high byte first.
        const std::uint32_t crc =
            raw[5] | raw[6] << 8 | raw[7] << 16 | static_cast<std::uint32_t>(raw[8]) << 24;
        if (Crc32(head) != crc)
          return h;
      } else if (Crc16(head) != (raw[5] << 8 | raw[6])) {
        return h;
      }
      raw = head;
      // Stays false after a hex header, whose subpackets therefore carry CRC-16.
      h.crc32 = format == 'C';
    } else {
      continue;
    }
    h.type = raw[0];
    // The position is low byte first: 00 04 00 00 gives 1024.
    h.pos = raw[1] | raw[2] << 8 | raw[3] << 16 | static_cast<std::uint32_t>(raw[4]) << 24;
    return h;
  }
}

bool Client::ReadSubpacket(bool crc32, Bytes &data, int &end, int timeoutMs) {
  data.clear();
  for (;;) {
    const int c = Decoded(timeoutMs);
    if (c < 0)
      return false;
    if (c & 0x100) {
      end = c & 0xFF;
      break;
    }
    data.push_back(static_cast<std::uint8_t>(c));
  }
  // The CRC covers the end marker too, but data is returned without it.
  Bytes covered = data;
  covered.push_back(static_cast<std::uint8_t>(end));
  std::uint32_t got = 0;
  const int count = crc32 ? 4 : 2;
  for (int i = 0; i < count; ++i) {
    const int b = Decoded(1000);
    if (b < 0 || b > 0xFF)
      return false;
    got = crc32 ? got | static_cast<std::uint32_t>(b) << (8 * i) : got << 8 | b;
  }
  return crc32 ? Crc32(covered) == got : Crc16(covered) == got;
}

bool Client::Connect() {
  // Any header other than ZRINIT uses up an attempt, as silence does after three seconds.
  for (int attempt = 0; attempt < 5; ++attempt) {
    Write(HexHeader(Header(0, 0)));
    const RxHeader h = ReadHeader(3000);
    if (h.type == 1)
      return true;
  }
  return false;
}

bool Client::Command(const std::string &line, int &code, Bytes &reply, bool withNul) {
  Bytes text(line.begin(), line.end());
  if (withNul)
    text.push_back(0);
  Write(Join({HexHeader(Header(18, 0)), HexHeader(Header(10, 0)), Subpacket(text, 'k', false)}));
  const RxHeader h = ReadHeader(10000);
  if (h.type == 15) {
    code = static_cast<int>(h.pos);
    return true;
  }
  if (h.type != 20)
    return false;
  // From here -1 marks a ZREPLY, even if its subpacket then proves damaged and the result is
  // false.
  code = -1;
  int end = 0;
  return ReadSubpacket(h.crc32, reply, end, 5000) && end == 'k';
}

bool Client::SendFile(const std::string &name, const Bytes &data, const std::string &info,
                      std::uint8_t management, bool &skipped) {
  Bytes block(name.begin(), name.end());
  block.push_back(0);
  block.insert(block.end(), info.begin(), info.end());
  block.push_back(0);
  Bytes header = Header(4, 0);
  header[3] = management; // ZF1
  header[4] = 1;          // ZF0: binary
  Write(Join({HexHeader(header), Subpacket(block, 'k', false)}));
  RxHeader h;
  do
    h = ReadHeader(10000);
  while (h.type == 3); // ZACK of the information
  skipped = h.type == 5;
  if (skipped)
    return true;
  // Only a start from position 0 is served; a request to resume further on gives false.
  if (h.type != 9 || h.pos != 0)
    return false;
  // The whole file goes as one subpacket. Its end 'h' closes the frame without asking for a ZACK,
  // so ZEOF with the file's size can follow at once.
  Write(Join({HexHeader(Header(10, 0)), Subpacket(data, 'h', false),
              HexHeader(Header(11, static_cast<std::uint32_t>(data.size())))}));
  return ReadHeader(10000).type == 1;
}

bool Client::ReceiveFile(std::string &name, Bytes &data, std::string &info) {
  RxHeader h = ReadHeader(10000);
  if (h.type != 0)
    return false;
  Bytes zrinit = Header(1, 0);
  zrinit[4] = 0x23; // full duplex, overlapped I/O, CRC-32
  Write(HexHeader(zrinit));
  h = ReadHeader(10000);
  if (h.type != 4)
    return false;
  Bytes block;
  int end = 0;
  if (!ReadSubpacket(h.crc32, block, end, 5000))
    return false;
  // The name ends at the first NUL and info starts one byte later: after "hello.txt", at offset
  // 10.
  name.assign(reinterpret_cast<const char *>(block.data()));
  info.assign(reinterpret_cast<const char *>(block.data()) + name.size() + 1);
  Write(HexHeader(Header(9, 0)));
  data.clear();
  h = ReadHeader(10000);
  if (h.type != 10 || h.pos != 0)
    return false;
  for (;;) {
    Bytes chunk;
    if (!ReadSubpacket(h.crc32, chunk, end, 5000))
      return false;
    data.insert(data.end(), chunk.begin(), chunk.end());
    // 'j' and 'k' ask for a ZACK with the bytes received so far, while 'h' and 'k' end the frame.
    // After that only ZEOF is accepted, so data continued in a second ZDATA frame gives false.
    if (end == 'j' || end == 'k')
      Write(HexHeader(Header(3, static_cast<std::uint32_t>(data.size()))));
    if (end == 'k' || end == 'h')
      break;
  }
  h = ReadHeader(10000);
  // ZEOF carries the file's length, which exposes lost subpackets that the single CRCs cannot
  // show.
  if (h.type != 11 || h.pos != data.size())
    return false;
  Write(HexHeader(zrinit));
  return true;
}

bool Client::Finish() {
  Write(HexHeader(Header(8, 0)));
  if (ReadHeader(5000).type != 8)
    return false;
  Write({'O', 'O'});
  return true;
}

} // namespace zmwire
