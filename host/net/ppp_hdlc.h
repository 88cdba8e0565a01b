#pragma once
// PPP in HDLC-like framing (RFC 1662): the frame check sequence, frames
// escaped by an async control character map, and a receiver that finds the
// frames in a byte stream.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host::net {

constexpr std::uint16_t kPppFcsInitial = 0xFFFF;
constexpr std::uint16_t kPppFcsGood = 0xF0B8;
constexpr std::size_t kPppMaxInfo = 1500;

std::uint16_t PppFcs(std::uint16_t fcs, const std::uint8_t *bytes, std::size_t count);

// Appends one frame (flag, address and control, protocol, information,
// check sequence, flag) to out; control characters whose bit is set in accm
// are escaped, and so are the flag and escape bytes.
void PppFrame(std::uint16_t protocol, const std::uint8_t *info, std::size_t count,
              std::uint32_t accm, std::vector<std::uint8_t> &out);

// Collects frames from the received bytes. Address and control field and a
// one-byte protocol field are taken whether or not they were compressed.
class PppReceiver {
public:
  struct Frame {
    std::uint16_t protocol;
    std::vector<std::uint8_t> info;
  };

  // Takes one byte; true when it completed a good frame (then in Last()).
  // Control characters in accm that arrive unescaped were added by the line
  // and are dropped.
  bool Take(std::uint8_t byte, std::uint32_t accm);
  const Frame &Last() const { return last_; }
  // Frames dropped: wrong check sequence, cut, aborted or too long.
  std::uint32_t Bad() const { return bad_; }

private:
  bool Close();

  std::vector<std::uint8_t> bytes_;
  bool escaped_ = false, overflow_ = false;
  std::uint32_t bad_ = 0;
  Frame last_;
};

} // namespace host::net
