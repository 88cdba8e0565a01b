// Sending one file to the peer (remote command GETFILE).
#include <cstdio>
#include <cstring>

#include "host/kernel/dos_crt.h"
#include "setup/filetransfer/zm_crc.h"
#include "setup/filetransfer/zm_protocol.h"
#include "setup/filetransfer/zm_transfer.h"

namespace {

constexpr int kAnswerMs = 10000;
constexpr int kZfinMs = 8000;
constexpr std::size_t kBlock = 1024;
// Answers that lead nowhere (repeated ZFILE or ZEOF, ZNAK while data are
// resent) give up after this many in a row.
constexpr int kMaxRetries = 5;

std::uint8_t gTxArea[kBlock];

enum { kEndOfData = 3 };

struct Sending {
  FILE *file;
  std::uint32_t size;
};

// One data frame from pos: 1024-byte subpackets streamed back to back (the
// peer's ZRINIT offered full duplex and no buffer limit), the last one
// ending the frame. Waiting for an acknowledgement of each would leave the
// line idle for a round trip per subpacket; the peer interrupts with ZRPOS
// instead, which is looked for between subpackets. kEndOfData once all is
// sent, else the peer's ZRPOS, ZNAK or abort.
int send_file_data(Sending &s, std::uint32_t pos) {
  if (std::fseek(s.file, static_cast<long>(pos), SEEK_SET) != 0)
    return ZM_ABORT;
  std::uint8_t header[kHeaderSize];
  zm_pos_header(header, ZDATA, pos);
  CommTxHeader(header);
  for (;;) {
    const std::size_t n = std::fread(gTxArea, 1, kBlock, s.file);
    pos += static_cast<std::uint32_t>(n);
    const bool last = n < kBlock || pos >= s.size;
    CommTxData(last ? ZCRCE : ZCRCG, gTxArea, n);
    if (last)
      return kEndOfData;
    const int answer = CommRxHeaderIfSent(kAnswerMs);
    if (answer == ZNAK || answer == ZRPOS || answer == ZM_ABORT)
      return answer;
  }
}

void Close(Sending &s) {
  std::fclose(s.file);
}

} // namespace

void zfin() {
  CommTxPosHeader(ZFIN, 0);
  for (;;) {
    const int type = CommRxHeader(kZfinMs);
    if (type < 0)
      return;
    if (type == ZFIN) {
      CommTxRaw('O');
      CommTxRaw('O');
      return;
    }
  }
}

int ZSendFile(const char *local, const char *remote, bool offerCrc) {
  FILE *file = dos_fopen(local, "rb");
  if (!file)
    return 0;
  struct _stat status;
  if (_stat(local, &status) != 0 || status.st_size < 0) {
    std::fclose(file);
    return 0;
  }
  Sending s{file, static_cast<std::uint32_t>(status.st_size)};
  current_file_size = status.st_size;
  const char *name = remote ? remote : local;
  const unsigned long crc = offerCrc ? crc32file(local) : 0;
  const std::size_t nameLength = std::strlen(name);
  if (nameLength + 1 >= kBlock) {
    Close(s);
    return 0; // the information would not fit its area
  }
  std::memcpy(gTxArea, name, nameLength + 1);
  const int text =
      std::snprintf(reinterpret_cast<char *>(gTxArea) + nameLength + 1, kBlock - nameLength - 1,
                    " %ld %lo 0 0 0 %lu", static_cast<long>(status.st_size),
                    static_cast<unsigned long>(status.st_mtime), crc);
  if (text < 0 || nameLength + 1 + static_cast<std::size_t>(text) + 1 > kBlock) {
    Close(s);
    return 0;
  }
  const std::size_t infoLength = nameLength + 1 + static_cast<std::size_t>(text) + 1;
  std::uint8_t header[kHeaderSize] = {ZFILE, 0, 0, static_cast<std::uint8_t>(offerCrc ? 2 : 4), 1};

  // Offer the file until the peer asks for data.
  int answer = ZM_TIMEOUT;
  for (int offers = 0; offers < kMaxRetries && answer != ZRPOS; ++offers) {
    CommTxHeader(header);
    CommTxData(ZCRCW, gTxArea, infoLength);
    do
      answer = CommRxHeader(kAnswerMs);
    while (answer == ZACK);
    if (answer == ZSKIP) {
      Close(s);
      return 1;
    }
    if (answer == ZM_ABORT)
      break;
    // No answer, a damaged one or another header: the offer again.
  }
  if (answer != ZRPOS) {
    Close(s);
    zfin();
    return 0;
  }

  std::uint32_t from = rxd_header_pos();
  int fruitless = 0;
  for (;;) {
    const int result = send_file_data(s, from);
    if (result == ZM_ABORT) {
      Close(s);
      return 0;
    }
    if (result == ZRPOS) {
      from = rxd_header_pos();
      fruitless = 0;
      continue;
    }
    if (result == ZNAK) {
      // The frame's start was not understood: the frame again.
      if (++fruitless > kMaxRetries) {
        Close(s);
        zfin();
        return 0;
      }
      continue;
    }
    // The end: ZEOF until the peer's ZRINIT; a ZRPOS sends the data again
    // from where it asks.
    int eofAnswer = ZM_TIMEOUT;
    for (int tries = 0; tries < kMaxRetries; ++tries) {
      CommTxPosHeader(ZEOF, s.size);
      eofAnswer = CommRxHeader(kAnswerMs);
      if (eofAnswer == ZRINIT) {
        Close(s);
        return 1;
      }
      if (eofAnswer < 0 || eofAnswer == ZRPOS)
        break;
    }
    if (eofAnswer == ZRPOS) {
      from = rxd_header_pos();
      continue;
    }
    Close(s);
    zfin();
    return 0;
  }
}
