// What the set-up does once per process, so it needs a process of its own
// where nothing was set up before: the socket layer is started once and
// never stopped, and the driver type stays as the last adapter made it.
#include <gtest/gtest.h>

#include "setup/launcher/tcp_config.h"
#include "tests/setup/launcher/net_setup_fixture.h"

namespace {

TEST(NetDriverType, NoneBeforeAnAdapterIsMade) {
  EXPECT_EQ(GetEthDriverType(), 0u) << "no device made";
}

TEST_F(NetSetup, StackStartNeedsAnAddressOnADevice) {
  if (IsNetworkActive())
    GTEST_SKIP() << "the socket layer was started before this case";
  Machine("");
  EtsTCPGeneralCfg general{};
  NetInit();
  ASSERT_TRUE(EtsTCPGetStackCfg(&general, nullptr, nullptr));
  EXPECT_EQ(general.Sockets, 50u);
  EXPECT_EQ(general.Forward, 0u);

  EXPECT_EQ(NetStart(), 0);
  EXPECT_FALSE(IsNetworkActive());
  EXPECT_EQ(IsDeviceUp("ether0"), 0);
  EXPECT_EQ(IsDeviceUp("sl0"), 0);
  EXPECT_EQ(IsDeviceUp("ppp0"), 0);

  // ppp0 is configured at boot even with PPP off.
  _tagPPPConfig cfg{};
  PPPLoadConfig(cfg);
  ASSERT_EQ(PPPConfigConnection(cfg), 1);
  EXPECT_EQ(NetStart(), 1);
  EXPECT_TRUE(IsNetworkActive());
  host::net::StackReset();
  EXPECT_EQ(NetStart(), 1) << "started once, never stopped";
}

} // namespace
