#pragma once
// The ZMODEM wire layer of the file-transfer service: protocol bytes, frame
// types, the capability flags the peer announced and the receive state. The
// layer runs in the "ZModem" thread only.

#include <cstddef>
#include <cstdint>

// Protocol bytes.
constexpr int ZPAD = '*';
constexpr int ZDLE = 0x18; // also CAN
constexpr int ZBIN = 'A';  // binary header, CRC-16
constexpr int ZHEX = 'B';  // hex header, CRC-16
constexpr int ZBIN32 = 'C';
constexpr int ZCRCE = 'h'; // end of frame, no answer
constexpr int ZCRCG = 'i'; // more follows, no answer
constexpr int ZCRCQ = 'j'; // more follows, ZACK expected
constexpr int ZCRCW = 'k'; // end of frame, ZACK expected
constexpr int ZRUB0 = 'l'; // 0x7F
constexpr int ZRUB1 = 'm'; // 0xFF
constexpr int XON = 0x11;
constexpr int XOFF = 0x13;
// CommRx marks a subpacket end by this bit over the end byte.
constexpr int GOTOR = 0x8000;

enum FrameType : int {
  ZRQINIT = 0,
  ZRINIT = 1,
  ZSINIT = 2,
  ZACK = 3,
  ZFILE = 4,
  ZSKIP = 5,
  ZNAK = 6,
  ZABORT = 7,
  ZFIN = 8,
  ZRPOS = 9,
  ZDATA = 10,
  ZEOF = 11,
  ZFERR = 12,
  ZCRC = 13,
  ZCHALLENGE = 14,
  ZCOMPL = 15,
  ZCAN = 16,
  ZFREECNT = 17,
  ZCOMMAND = 18,
  ZSTDERR = 19,
  ZREPLY = 20, // this system's own: the answer to an information command
};
extern const char *const frametypes[ZREPLY + 1];

// Results of the receive side.
constexpr int ZM_TIMEOUT = -1; // also a bad CRC or a malformed header
constexpr int ZM_BAD_HEADER = -2;
constexpr int ZM_ABORT = -4;   // five ZDLE/CAN bytes in a row
constexpr int ZM_RESTART = -5; // a transfer met the sender's ZRQINIT: it starts again
constexpr int ZM_HEADER = -6;  // a hex header began inside a subpacket; it is read next
// CommRxData: more data follows in this frame / the frame ended.
constexpr int ZM_MORE = 1;
constexpr int ZM_FRAME_END = 2;

// The ZRINIT flags (ZF0, the last header byte; ZF1 the one before).
constexpr std::uint8_t CANFDX = 0x01;
constexpr std::uint8_t CANOVIO = 0x02;
constexpr std::uint8_t CANBRK = 0x04;
constexpr std::uint8_t CANFC32 = 0x20;
constexpr std::uint8_t ESCCTL = 0x40;
constexpr std::uint8_t ESC8 = 0x80;
constexpr std::uint8_t CANVHDR = 0x01; // in ZF1

// Header: type, then ZF3 ZF2 ZF1 ZF0, or a position low byte first.
constexpr std::size_t kHeaderSize = 5;
constexpr int ZF0 = 4, ZF1 = 3, ZF2 = 2, ZF3 = 1;

// Capability flags of the peer: 0 except while the panel sends a file, and
// escape_all_control_characters for the rest of an exchange whose sender
// asked for it in ZSINIT.
extern bool can_full_duplex, can_overlap_io, can_break, can_fcs_32, escape_all_control_characters,
    escape_8th_bit, use_variable_headers;
// Takes the flags from a received ZRINIT header; clears them back to what
// the exchange asked for.
void zm_take_capabilities(const std::uint8_t *header);
void zm_clear_capabilities();
// A sender's ZSINIT asked for control characters escaped (true) until the
// exchange ends (false).
void zm_escape_session(bool escape);

// The last header received (valid when rxd_header_len is 5).
extern std::uint8_t rxd_header[kHeaderSize];
extern int rxd_header_len;
// The last header was binary CRC-32: so are the subpackets that follow it.
extern bool rxd_header_crc32;
// The position of the received header (bytes 1..4, low first).
std::uint32_t rxd_header_pos();

// The position of the reception: set by a ZDATA header, cleared by ZFILE,
// advanced by each good subpacket, sent in ZNAK.
extern std::uint32_t zm_position;

// The receive buffer that every data subpacket lands in.
constexpr std::size_t kRxBufferSize = 8192;
extern std::uint8_t zm_rx_buffer[kRxBufferSize];

// Forgets the receive state: counters, held-back byte, header kind, position.
void zm_reset_receiver();

// Transmit side.
void CommTxRaw(int c);
void CommTxEsc(int c);
void CommTx(int c);
void CommTxHexHeader(const std::uint8_t *header);
void CommTxBin32Header(const std::uint8_t *header);
void CommTxBin16Header(const std::uint8_t *header);
void CommTxHeader(const std::uint8_t *header); // binary CRC-32 when can_fcs_32, else hex
void CommTxData(int end, const std::uint8_t *data, std::size_t len);
void CommTxPosHeader(int type, std::uint32_t pos);
void CommTxZNak();
void tx_zrinit();
// A header with its position field: type then pos, low byte first.
void zm_pos_header(std::uint8_t *header, int type, std::uint32_t pos);

// Receive side.
int CommRxRaw(int timeoutMs);
// Gives one byte read with CommRxRaw back to the next read.
void CommRxPutBack(int c);
int CommRx(int timeoutMs);
int CommRxHeader(int timeoutMs);
int CommRxHeaderAndCheck(int timeoutMs);
// A header the peer has begun while the panel sends: bytes already received
// that cannot start one are dropped (ZDLE/CAN counted). ZM_TIMEOUT at once
// when nothing begun is waiting; else as CommRxHeader.
int CommRxHeaderIfSent(int timeoutMs);
// One data subpacket into buf (at most capacity bytes; a longer one fails at
// once): ZM_MORE, ZM_FRAME_END, ZM_TIMEOUT, ZM_ABORT or ZM_HEADER (the
// subpacket is lost; the header's bytes wait for the next header read); end
// gets the end byte.
int CommRxData(std::uint8_t *buf, std::size_t capacity, std::size_t &len, int &end);
void CommRxDataReply(int end, std::uint32_t pos);
