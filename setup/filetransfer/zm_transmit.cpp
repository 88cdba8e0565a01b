// The transmit side of the wire layer.
#include "setup/filetransfer/com_port.h"
#include "setup/filetransfer/zm_crc.h"
#include "setup/filetransfer/zm_protocol.h"

namespace {

void TxHex(std::uint8_t byte) {
  static const char kDigits[] = "0123456789abcdef";
  CommTxRaw(kDigits[byte >> 4]);
  CommTxRaw(kDigits[byte & 0x0F]);
}

void TxHeaderStart(int format) {
  CommTxRaw(ZPAD);
  CommTxRaw(ZPAD);
  CommTxRaw(ZDLE);
  CommTxRaw(use_variable_headers ? format + 0x20 : format);
}

} // namespace

void CommTxRaw(int c) {
  ComPortTxChar(c);
}

void CommTxEsc(int c) {
  CommTxRaw(ZDLE);
  CommTxRaw((c ^ 0x40) & 0xFF);
}

void CommTx(int c) {
  c &= 0xFF;
  switch (c) {
  case 0x10:
  case 0x11:
  case 0x13:
  case ZDLE:
  case 0x90:
  case 0x91:
  case 0x93:
    CommTxEsc(c);
    return;
  case 0x0D:
  case 0x8D:
    // A peer that asked for control characters escaped drops a raw CR like
    // any other; otherwise CR goes raw even after "@".
    if (escape_all_control_characters)
      CommTxEsc(c);
    else
      CommTxRaw(c);
    return;
  default:
    if (escape_all_control_characters && (c & 0x60) == 0)
      CommTxEsc(c);
    else
      CommTxRaw(c);
  }
}

void CommTxHexHeader(const std::uint8_t *header) {
  CommTxRaw(ZPAD);
  CommTxRaw(ZPAD);
  CommTxRaw(ZDLE);
  if (use_variable_headers) {
    CommTxRaw('b');
    TxHex(kHeaderSize);
  } else {
    CommTxRaw(ZHEX);
  }
  for (std::size_t i = 0; i < kHeaderSize; ++i)
    TxHex(header[i]);
  const std::uint16_t crc = crc16_block(header, kHeaderSize);
  TxHex(static_cast<std::uint8_t>(crc >> 8));
  TxHex(static_cast<std::uint8_t>(crc));
  CommTxRaw(0x0D);
  CommTxRaw(0x0A);
  CommTxRaw(XON);
}

namespace {

// The check of what was sent, escaped: the complemented CRC-32 register low
// byte first, or the CRC-16 high byte first.
void TxCheck(bool crc32, std::uint32_t register32, std::uint16_t crc16) {
  if (crc32) {
    const std::uint32_t crc = ~register32;
    for (int i = 0; i < 4; ++i)
      CommTx(static_cast<std::uint8_t>(crc >> (8 * i)));
  } else {
    CommTx(crc16 >> 8);
    CommTx(crc16 & 0xFF);
  }
}

// A binary header: the bytes escaped, then the check.
void TxBinaryHeader(int format, const std::uint8_t *header) {
  TxHeaderStart(format);
  if (use_variable_headers)
    CommTx(kHeaderSize);
  for (std::size_t i = 0; i < kHeaderSize; ++i)
    CommTx(header[i]);
  const bool crc32 = format == ZBIN32;
  TxCheck(crc32, crc32 ? crc32_block(header, kHeaderSize) : 0,
          crc32 ? 0 : crc16_block(header, kHeaderSize));
}

} // namespace

void CommTxBin32Header(const std::uint8_t *header) {
  TxBinaryHeader(ZBIN32, header);
}

void CommTxBin16Header(const std::uint8_t *header) {
  TxBinaryHeader(ZBIN, header);
}

void CommTxHeader(const std::uint8_t *header) {
  if (can_fcs_32)
    CommTxBin32Header(header);
  else
    CommTxHexHeader(header);
}

void CommTxData(int end, const std::uint8_t *data, std::size_t len) {
  for (std::size_t i = 0; i < len; ++i)
    CommTx(data[i]);
  CommTxRaw(ZDLE);
  CommTxRaw(end);
  const std::uint8_t endByte = static_cast<std::uint8_t>(end);
  TxCheck(can_fcs_32, can_fcs_32 ? crc32_update(crc32_block(data, len), endByte) : 0,
          can_fcs_32 ? 0 : crc16_update(crc16_block(data, len), endByte));
  if (end == ZCRCW)
    CommTxRaw(XON);
}

void CommTxPosHeader(int type, std::uint32_t pos) {
  std::uint8_t header[kHeaderSize];
  zm_pos_header(header, type, pos);
  CommTxHexHeader(header);
}

void CommTxZNak() {
  CommTxPosHeader(ZNAK, zm_position);
}

void tx_zrinit() {
  // ESCCTL tells a sender that asked for escaping that the panel escapes too.
  const std::uint8_t header[kHeaderSize] = {
      ZRINIT, 0, 0, 0,
      static_cast<std::uint8_t>(CANFDX | CANOVIO | CANBRK | CANFC32 |
                                (escape_all_control_characters ? ESCCTL : 0))};
  CommTxHexHeader(header);
}
