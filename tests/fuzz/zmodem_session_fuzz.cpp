// A ZMODEM exchange as setup's file-transfer service runs it after a
// sender's ZRQINIT: file information and the received file names, file data
// with repositioning, the sender's ZSINIT, remote commands, the closing
// handshake. The input is the sender's line; drive C: (tmpfs) is laid out
// anew for each input.
#include "setup/filetransfer/zm_server.h"
#include "tests/fuzz/zm_fuzz_port.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzZmDrive();
  FuzzZmPeer(data, size);
  ZModemExchange();
  return 0;
}
