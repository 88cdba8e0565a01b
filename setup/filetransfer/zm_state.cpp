// The flags and state the wire layer shares between its two directions.
#include "setup/filetransfer/zm_protocol.h"

// Indexed by frame type, so the names have to stay in the numeric order of the types up to ZREPLY.
const char *const frametypes[ZREPLY + 1] = {
    "ZRQINIT",    "ZRINIT", "ZSINIT", "ZACK",     "ZFILE",    "ZSKIP",   "ZNAK",
    "ZABORT",     "ZFIN",   "ZRPOS",  "ZDATA",    "ZEOF",     "ZFERR",   "ZCRC",
    "ZCHALLENGE", "ZCOMPL", "ZCAN",   "ZFREECNT", "ZCOMMAND", "ZSTDERR", "ZREPLY"};

bool can_full_duplex = false;
bool can_overlap_io = false;
bool can_break = false;
bool can_fcs_32 = false;
bool escape_all_control_characters = false;
bool escape_8th_bit = false;
bool use_variable_headers = false;

std::uint8_t rxd_header[kHeaderSize];
int rxd_header_len = 0;
bool rxd_header_crc32 = false;
std::uint32_t zm_position = 0;
std::uint8_t zm_rx_buffer[kRxBufferSize];

// Every flag is overwritten, so a capability missing from this header is switched off even if an
// earlier header offered it.
void zm_take_capabilities(const std::uint8_t *header) {
  const std::uint8_t f0 = header[ZF0];
  can_full_duplex = (f0 & CANFDX) != 0;
  can_overlap_io = (f0 & CANOVIO) != 0;
  can_break = (f0 & CANBRK) != 0;
  can_fcs_32 = (f0 & CANFC32) != 0;
  escape_all_control_characters = (f0 & ESCCTL) != 0;
  escape_8th_bit = (f0 & ESC8) != 0;
  use_variable_headers = (header[ZF1] & CANVHDR) != 0;
}

namespace {

// Outlives zm_clear_capabilities, which resets the working escape flag to this value instead of to
// false.
bool gSessionEscape = false;

} // namespace

// With can_fcs_32 off, CommTxHeader falls back to hex headers and CommTxData to CRC-16 until a
// header offers more.
void zm_clear_capabilities() {
  can_full_duplex = can_overlap_io = can_break = can_fcs_32 = false;
  escape_8th_bit = use_variable_headers = false;
  escape_all_control_characters = gSessionEscape;
}

// Sets both copies: the working flag takes effect at once, the session flag keeps it through later
// clears.
void zm_escape_session(bool escape) {
  gSessionEscape = escape;
  escape_all_control_characters = escape;
}

// Low byte first: bytes 00 04 00 00 give 1024. The casts keep the top byte's shift unsigned.
std::uint32_t rxd_header_pos() {
  return static_cast<std::uint32_t>(rxd_header[1]) |
         static_cast<std::uint32_t>(rxd_header[2]) << 8 |
         static_cast<std::uint32_t>(rxd_header[3]) << 16 |
         static_cast<std::uint32_t>(rxd_header[4]) << 24;
}

void zm_pos_header(std::uint8_t *header, int type, std::uint32_t pos) {
  header[0] = static_cast<std::uint8_t>(type);
  for (int i = 0; i < 4; ++i)
    header[1 + i] = static_cast<std::uint8_t>(pos >> (8 * i));
}
