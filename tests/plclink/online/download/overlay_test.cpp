// The POU overlay: relocated code that stands in for one POU of the running
// program during each cycle and goes back out after it.
#include <cstring>

#include "plclink/kernel/plc_memories.h"
#include "plclink/kernel/plc_services.h"
#include "plclink/kernel/plc_state.h"
#include "plclink/kernel/pou_table.h"
#include "plclink/online/download/pou_overlay.h"
#include "tests/plclink/online/download_fixture.h"

namespace {

std::uint32_t U32(const std::uint8_t *p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

class Overlay : public DownloadTest {
protected:
  void SetUp() override {
    DownloadTest::SetUp();
    Download(Image("plc_import", 128), 128);
    ASSERT_EQ(answer(), StatusAndNames(0));
    pou = PouNumber("plc_import", "twice");
    ownCode = PouGetAddress(pou);
    PlcSetState(kPlcRun);
    const std::uint32_t eight = 21, twelve = 0x1234;
    std::memcpy(I() + 8, &eight, 4);
    std::memcpy(M() + 12, &twelve, 4);
  }

  // Service 40: head, then the overlay image: a 20-byte head whose size
  // word covers itself and the code, the code (mov eax,[M+12]; ret) and its
  // fixup list right behind it.
  Bytes Request(std::uint8_t subCode, std::uint16_t fixupOffset = 21,
                std::uint32_t size = 26) const {
    Bytes r = {40, subCode, std::uint8_t(pou), std::uint8_t(pou >> 8), 0, 0, 2, 0, 0, 0, 0, 0};
    if (subCode != 1)
      return r;
    Bytes head(20, 0);
    std::memcpy(&head[4], &size, 4);
    r.insert(r.end(), head.begin(), head.end());
    const std::uint32_t mTwelve = 0x1000 + 12; // M lies 0x1000 into the data memory
    r.push_back(0xA1);
    r.insert(r.end(), {std::uint8_t(mTwelve), std::uint8_t(mTwelve >> 8), 0, 0});
    r.push_back(0xC3);
    const std::uint16_t list[] = {0, 1, fixupOffset, 0xFFFF};
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(list);
    r.insert(r.end(), bytes, bytes + sizeof list);
    return r;
  }

  std::uint32_t Twice() const { return U32(M() + 8); }

  std::uint16_t pou = 0;
  std::uint32_t ownCode = 0;
};

TEST_F(Overlay, StandsInForThePouDuringEachCycle) {
  Cycles(1);
  EXPECT_EQ(Twice(), 42u);
  Serve(Request(1));
  EXPECT_EQ(answer(), StatusAndNames(0));
  Cycles(1);
  EXPECT_EQ(Twice(), 0x1234u) << "relocated against the data memory";
  EXPECT_EQ(PouGetAddress(pou), ownCode) << "back after the cycle";

  PouOverlayOff();
  Cycles(1);
  EXPECT_EQ(Twice(), 42u);
  Serve(Request(2));
  EXPECT_EQ(answer(), StatusAndNames(0));
  Cycles(1);
  EXPECT_EQ(Twice(), 0x1234u) << "switched on again without new code";
}

TEST_F(Overlay, LoginAndLogoutSwitchItOff) {
  for (const Bytes &session : {Bytes{1}, Bytes{2}}) {
    Serve(Request(1));
    Cycles(1);
    EXPECT_EQ(Twice(), 0x1234u);
    Serve(session);
    PlcSetState(kPlcRun);
    Cycles(1);
    EXPECT_EQ(Twice(), 42u) << int(session[0]);
  }
}

TEST_F(Overlay, RecordsNothingWithoutTheRecordingSegments) {
  Serve(Request(1));
  Cycles(1);
  // The builder's programs have no segments 510 and 511: nothing is written
  // and nothing read.
  std::uint8_t out[5 * 3] = {};
  EXPECT_EQ(PouOverlayRead(out), 0u);
}

TEST_F(Overlay, RefusedImagesLeaveTheOverlayOff) {
  Serve(Request(1));
  Cycles(1);
  EXPECT_EQ(Twice(), 0x1234u);
  Serve(Request(1, 0x7000));
  EXPECT_EQ(answer(), StatusAndNames(60)) << "a fixup outside the image";
  Cycles(1);
  EXPECT_EQ(Twice(), 42u);
  Serve(Request(1, 21, 1000));
  EXPECT_EQ(answer(), StatusAndNames(60)) << "a fixup list beyond the request";
  Serve(Request(2));
  Cycles(1);
  EXPECT_EQ(Twice(), 42u) << "no code to switch on";
}

} // namespace
