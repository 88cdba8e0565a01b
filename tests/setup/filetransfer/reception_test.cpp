// File reception fed frame by frame through the receive ring: failures in a
// row, ZEOF before the data, data at the wrong position.
#include <gtest/gtest.h>

#include "setup/filetransfer/com_port.h"
#include "setup/filetransfer/zm_protocol.h"
#include "setup/filetransfer/zm_transfer.h"
#include "tests/host/kernel_files/temp_drives.h"
#include "tests/setup/filetransfer/zm_wire.h"

namespace {

using namespace zmwire;

class ZmReception : public TempDrives {};

// No sender answers here: each case queues its whole exchange first, then receive_file works
// through it.
TEST_F(ZmReception, FailuresInARowAndEndsAtTheWrongPlace) {
  const Bytes abc = {'a', 'b', 'c'};
  const std::string infoText = std::string("f.bin") + '\0' + "3 0" + '\0';
  const Bytes info(infoText.begin(), infoText.end());
  Bytes bad = Subpacket(abc, ZCRCE, false);
  // 0x61 becomes 0x60 after the check value was made, so the subpacket fails its check.
  bad[0] ^= 1;
  const Bytes data = Join({HexHeader(Header(ZDATA, 0)), Subpacket(abc, ZCRCE, false)});
  const Bytes damaged = Join({HexHeader(Header(ZDATA, 0)), bad});
  const Bytes eof = HexHeader(Header(ZEOF, 3));
  // In the third case the good data moves the position to 3, so the damaged frames at 0 behind it
  // are old and do not bring the failures to three.
  struct Case {
    const char *name;
    Bytes frames;
    int result;
  } cases[] = {
      {"two damaged, then good", Join({damaged, damaged, data, eof}), 0},
      {"three damaged in a row", Join({damaged, damaged, damaged, data, eof}), ZM_ABORT},
      {"frames at an old position after the data are passed over",
       Join({damaged, data, damaged, damaged, eof}), 0},
      {"ZEOF beyond the data, then the data", Join({HexHeader(Header(ZEOF, 3)), data, eof}), 0},
      {"ZDATA at another position is passed over",
       Join({HexHeader(Header(ZDATA, 1)), Subpacket(abc, ZCRCE, false), data, eof}), 0},
      {"abort", Join({HexHeader(Header(ZDATA, 0)), {0x18, 0x18, 0x18, 0x18, 0x18}}), ZM_ABORT},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Put("flash/f.bin", "old");
    ComPortRequestStop(false);
    zqueue_init(&zm_receive_queue);
    zm_reset_receiver();
    const Bytes wire = Join({HexHeader(Header(ZFILE, 0)), Subpacket(info, ZCRCW, false), c.frames});
    // The ring would drop bytes beyond 1023 without an error, and the case would then fail for the
    // wrong reason.
    ASSERT_LT(wire.size(), 1024u);
    ComPortRxData(&zm_receive_queue, static_cast<DWORD>(wire.size()), wire.data());
    // Takes the ZFILE header off the ring; receive_file starts with the file information behind
    // it.
    ASSERT_EQ(CommRxHeader(1000), ZFILE);
    EXPECT_EQ(receive_file(), c.result);
    // A failed transfer must leave the file that was there.
    EXPECT_EQ(Get("flash/f.bin"), c.result == 0 ? "abc" : "old");
  }
}

} // namespace
