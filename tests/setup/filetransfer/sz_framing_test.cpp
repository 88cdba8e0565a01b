// The framing against sz (lrzsz) on a pseudo-terminal: sz takes the panel's
// ZRINIT and offers its file; the ZFILE header and the file information
// parse in the CRC-32 form and, with sz held to 16-bit CRCs, in the CRC-16
// form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/kernel/clock.h"
#include "host/kernel/program_starter.h"
#include "host/kernel/serial_ports.h"
#include "setup/filetransfer/com_port.h"
#include "setup/filetransfer/zm_protocol.h"
#include "tests/host/kernel_files/temp_drives.h"

namespace {

class SzFraming : public TempDrives, public ::testing::WithParamInterface<bool> {};

TEST_P(SzFraming, ZfileHeaderAndFileInformationParse) {
  const bool crc16 = GetParam();
  Put("flash/hello.txt", std::string(1500, 'h'));
  zm_reset_receiver();
  zm_clear_capabilities();
  ComPortRequestStop(false);
  ASSERT_EQ(ComPortOpen(1), 1);
  ASSERT_EQ(ComPortSet(115200, 'N', 8, 0, 0), 1);

  const std::string peer = host::SerialPeerPath(1);
  host::ProgramStart start;
  start.program = "/bin/sh";
  start.arguments = {"-c",
                     std::string("exec sz -q ") + (crc16 ? "-o " : "") + "\"$0\" <\"$1\" >\"$1\"",
                     Host("flash/hello.txt").string(), peer};
  start.captureOutput = true;
  host::ChildProgram sz = host::ChildProgram::Start(start);
  ASSERT_TRUE(sz.Started());

  int type;
  while ((type = CommRxHeader(10000)) >= 0 && type != ZRQINIT) {
  }
  ASSERT_EQ(type, ZRQINIT);
  tx_zrinit();
  while ((type = CommRxHeader(10000)) >= 0 && type != ZFILE) {
  }
  ASSERT_EQ(type, ZFILE);
  EXPECT_EQ(rxd_header_crc32, !crc16);
  std::size_t len = 0;
  int end = 0;
  ASSERT_EQ(CommRxData(zm_rx_buffer, kRxBufferSize, len, end), ZM_FRAME_END);
  ASSERT_GT(len, 10u);
  const char *info = reinterpret_cast<const char *>(zm_rx_buffer);
  EXPECT_STREQ(info, "hello.txt");
  EXPECT_EQ(std::strncmp(info + std::strlen(info) + 1, "1500 ", 5), 0);

  // Cancel: eight CAN bytes end sz.
  for (int i = 0; i < 8; ++i)
    CommTxRaw(0x18);
  EXPECT_TRUE(sz.Wait(20000));
  ComPortClose();
}

INSTANTIATE_TEST_SUITE_P(Crc, SzFraming, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Crc16" : "Crc32"; });

} // namespace
