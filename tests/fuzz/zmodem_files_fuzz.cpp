// A file sent to setup's file-transfer service, framed correctly around the
// input so that the fuzzer works on what is inside the frames: the file
// information (the received name, size, time and CRC) and the data, as
// receive_file takes them after a ZFILE header. The first byte picks
// whether path names are cut off and whether the sender asks to skip a file
// that is there already; then come the information (led by its u16 length)
// and the data. Drive C: (tmpfs) is laid out anew for each input.
#include "setup/filetransfer/zm_protocol.h"
#include "setup/filetransfer/zm_transfer.h"
#include "tests/fuzz/fuzz_bytes.h"
#include "tests/fuzz/zm_fuzz_port.h"
#include "tests/setup/filetransfer/zm_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  using namespace zmwire;
  FuzzBytes in(data, size);
  const std::uint8_t flags = in.U8();
  const Bytes info = in.Chunk();
  const Bytes content = in.Rest();
  if (info.size() >= kRxBufferSize || content.size() >= kRxBufferSize)
    return 0;
  Bytes file = Header(ZFILE, 0);
  file[ZF1] = (flags & 2) != 0 ? 2 : 0;
  const Bytes wire = Join({HexHeader(file), Subpacket(info, ZCRCW, false),
                           HexHeader(Header(ZDATA, 0)), Subpacket(content, ZCRCE, false),
                           HexHeader(Header(ZEOF, static_cast<std::uint32_t>(content.size())))});
  FuzzZmDrive();
  FuzzZmPeer(wire.data(), wire.size());
  junk_pathnames = flags & 1;
  if (CommRxHeader(1000) != ZFILE)
    __builtin_trap();
  receive_file();
  return 0;
}
