// Completion of downloads and online changes with images of the PLC image
// builder: relocation, binding of imported names with the missing-name
// answer, the refused images, and the program running afterwards.
#include <cstring>

#include "plclink/kernel/kernel_peers.h"
#include "plclink/kernel/plc_memories.h"
#include "plclink/kernel/plc_program.h"
#include "plclink/kernel/plc_services.h"
#include "plclink/kernel/plc_state.h"
#include "plclink/kernel/pou_table.h"
#include "plclink/kernel/target_settings.h"
#include "plclink/libs/library_registry.h"
#include "plclink/online/download/download.h"
#include "plclink/online/download/download_state.h"
#include "tests/plclink/online/download_fixture.h"

namespace {

using plcimages::Put32;

// Page 0 opens the data block; the next page lies 16 MB on.
const std::vector<std::uint16_t> kFixupFarAway = {0x0000, 1, 0x0010, 0x0100, 1, 0x0000, 0xFFFF};

// Copied rather than cast, so p needs no alignment; the bytes are taken in the machine's own
// order.
std::uint32_t U32(const std::uint8_t *p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The parameter is the image layout, and the same number is the service code that downloads it.
class Downloads : public DownloadTest, public ::testing::WithParamInterface<int> {};
INSTANTIATE_TEST_SUITE_P(Layouts, Downloads, ::testing::Values(100, 128));

TEST_P(Downloads, CompletedDownloadRunsTheProgram) {
  const int layout = GetParam();
  Download(Image("plc_counter", layout), std::uint8_t(layout));
  EXPECT_EQ(answer(), StatusAndNames(0));
  EXPECT_EQ(CodeStateGet(), kCodeConsistent);
  EXPECT_EQ(PlcState, kPlcStop) << "the programming system starts it";
  EXPECT_EQ(DownloadKindLast(), layout);
  EXPECT_EQ(RetainSizeGet(), Number("plc_counter", "retain_size"));
  // Slot 0 holds the image up to the program's first POU.
  EXPECT_EQ(PouGetAddress(0), CodeMemBase());
  EXPECT_EQ(PouGetSize(0), PouGetAddress(1) - CodeMemBase());
  // A completed download leaves the PLC stopped, so each case sets the run state itself before it
  // counts cycles.
  PlcSetState(kPlcRun);
  Cycles(3);
  EXPECT_EQ(U32(M()), 3u);
}

TEST_P(Downloads, ImportsAreBoundToTheLibrary) {
  const int layout = GetParam();
  Download(Image("plc_import", layout), std::uint8_t(layout));
  ASSERT_EQ(answer(), StatusAndNames(0));
  const std::uint32_t longDivSlot = Number("plc_import", "slot");
  // An imported slot holds the library function's own address; its size is 0 because none of its
  // code lies in the image.
  EXPECT_EQ(PouGetAddress(longDivSlot), ExternalTableFind("long_div"));
  EXPECT_EQ(PouGetSize(longDivSlot), 0u);
  PlcSetState(kPlcRun);
  // The results checked below fit these inputs: 11 is 45 / 4 without the remainder, and 42 is
  // twice 21.
  const std::uint32_t inputs[] = {45, 4, 21};
  std::memcpy(I(), inputs, sizeof inputs);
  // Four 0xFF bytes read as a REAL are NaN, so the 46.5 below can only come from the program.
  // Twelve cycles are more than the eight registers of the x87 stack, enough for one value left
  // over per cycle to overflow it.
  std::memset(M() + 4, 0xFF, 4);
  // real_add leaves its sum on the x87 stack each cycle; an unbalanced
  // stack would turn the stored results into NaN.
  Cycles(12);
  float real;
  std::memcpy(&real, M() + 4, 4);
  EXPECT_EQ(real, 46.5f);
  EXPECT_EQ(U32(M()), 11u);
  EXPECT_EQ(U32(M() + 8), 42u) << "its own POU through its slot";
}

TEST_P(Downloads, UnboundNamesAnswerZeroWithTheNamesAndLeaveNoProgram) {
  const int layout = GetParam();
  // Names are matched with their case: CONCAT binds and is missing from the answer, while concat
  // and REAL_ADD do not. The answer keeps the order of the import list, and its status stays 0, so
  // a client has to look at the names to learn that no program was left.
  const Bytes image = WithImports(Image("plc_import", layout), layout,
                                  {{"CONCAT", 6}, {"FOO", 7}, {"concat", 8}, {"REAL_ADD", 9}});
  Download(image, std::uint8_t(layout));
  EXPECT_EQ(answer(), StatusAndNames(0, {"FOO", "concat", "REAL_ADD"}));
  EXPECT_EQ(CodeStateGet(), kCodeNoProgram);
  EXPECT_EQ(PouGetAddress(5), 0u);
  PlcSetState(kPlcRun);
  Cycles(2); // nothing runs
}

TEST_P(Downloads, SlotsOutsideTheTableCountAsUnbound) {
  const int layout = GetParam();
  // long_div and CONCAT are names the library has; here the slots decide. 512 lies past the end of
  // the table and -1 before its start, while CONCAT in slot 6 binds and is not reported.
  const Bytes image = WithImports(Image("plc_import", layout), layout,
                                  {{"long_div", 512}, {"real_add", -1}, {"CONCAT", 6}});
  Download(image, std::uint8_t(layout));
  EXPECT_EQ(answer(), StatusAndNames(0, {"long_div", "real_add"}));
  EXPECT_EQ(CodeStateGet(), kCodeNoProgram);
}

// One way to spoil a good plc_counter image, and the status it must be answered with. spoil may
// patch a field in place or replace the whole image, as the fixup case does. mayGrow is 0 for the
// data cases, since a target that may grow would enlarge its data memory instead of refusing.
struct Refused {
  const char *name;
  int layout;
  std::uint16_t status;
  void (*spoil)(Bytes &image, int layout);
  std::uint8_t mayGrow = 1;
};

// The sizes sit at different offsets in the two layouts: 0x14 is the code size in layout 128 but
// the retain size in layout 100. Most sizes are just one above the limit, so a check that is off
// by one shows up.
const Refused kRefused[] = {
    {"retain larger than the target's", 128, 63,
     [](Bytes &b, int) { Put32(b, 0x1C, kDefaultRetainSize + 1); }},
    {"retain larger than the target's 100", 100, 63,
     [](Bytes &b, int) { Put32(b, 0x14, kDefaultRetainSize + 1); }},
    {"code larger than its memory", 128, 61,
     [](Bytes &b, int) { Put32(b, 0x14, kDefaultMemorySize + 1); }},
    {"code larger than its memory 100", 100, 61,
     [](Bytes &b, int) { Put32(b, 0x18, kDefaultMemorySize + 1); }},
    {"fixup list beyond the code memory", 100, 60,
     [](Bytes &b, int) { Put32(b, 0x0C, kDefaultMemorySize - 1); }},
    {"fixup outside the code", 128, 60,
     [](Bytes &b, int layout) { b = plcimages::WithFixups(b, layout, kFixupFarAway); }},
    {"data larger than its memory", 128, 62,
     [](Bytes &b, int) { Put32(b, 0x18, kDefaultMemorySize + 1); }, 0},
    {"data larger than its memory 100", 100, 62,
     [](Bytes &b, int) { Put32(b, 0x10, kDefaultMemorySize + 1); }, 0},
};

class RefusedDownloads : public DownloadTest, public ::testing::WithParamInterface<Refused> {};
INSTANTIATE_TEST_SUITE_P(Images, RefusedDownloads, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<Refused> &info) {
                           // Test names may hold only letters, digits and underscores, and must
                           // differ within the suite: "retain larger than the target's 100"
                           // becomes retain_larger_than_the_target_s_100.
                           std::string n = info.param.name;
                           for (char &c : n)
                             if (c == ' ' || c == '\'')
                               c = '_';
                           return n;
                         });

TEST_P(RefusedDownloads, AnswerTheStatusAndLeaveThePlcStopped) {
  const Refused &c = GetParam();
  // A good program is loaded and set running first, so the stopped PLC and the missing program at
  // the end are the work of the refused download.
  Download(Image("plc_counter", c.layout), std::uint8_t(c.layout));
  PlcSetState(kPlcRun);
  Bytes image = Image("plc_counter", c.layout);
  c.spoil(image, c.layout);
  TargetSettingsGet().mayGrow = c.mayGrow;
  Download(image, std::uint8_t(c.layout));
  EXPECT_EQ(answer(), StatusAndNames(c.status));
  EXPECT_EQ(PlcState, kPlcStop);
  EXPECT_EQ(CodeStateGet(), kCodeNoProgram);
}

TEST_F(DownloadTest, DataMemoryGrowsWhenTheTargetAllowsIt) {
  Bytes image = Image("plc_counter", 128);
  // The same field that is refused with 62 when the target may not grow; here the memory ends up
  // at exactly the size asked for.
  Put32(image, 0x18, kDefaultMemorySize + 0x1000);
  TargetSettingsGet().mayGrow = 1;
  Download(image, 128);
  EXPECT_EQ(answer(), StatusAndNames(0));
  EXPECT_EQ(DataMemSize(), kDefaultMemorySize + 0x1000);
  EXPECT_EQ(CodeStateGet(), kCodeConsistent);
}

TEST_F(DownloadTest, ImportListRunningOffTheCodeMemoryIsRefused) {
  Bytes image = Image("plc_import", 128);
  // The first resize cuts the image where its import list begins, the second fills the rest of the
  // code memory with 'A'. No zero byte ends a name there, so reading the list has to stop at the
  // end of the memory.
  image.resize(ImportListAt(image, 128));
  image.resize(CodeMemSize(kMemCode), 'A');
  Download(image, 128);
  EXPECT_EQ(answer(), StatusAndNames(60));
  EXPECT_EQ(CodeStateGet(), kCodeNoProgram);
}

TEST_F(DownloadTest, DownloadDropsTheOldSymbolFile) {
  Put("flash/DOWNLOAD.SDB", "old symbols");
  Download(Image("plc_counter", 128), 128);
  EXPECT_FALSE(Exists("flash/DOWNLOAD.SDB"));
}

TEST_F(DownloadTest, OnlineChangeBeforeAnyDownloadIsRefused) {
  const Bytes image = Image("plc_io", 128);
  // 34 is the online change. It is the same code for both layouts, unlike a download, whose code
  // names its layout.
  Download(image, 34);
  EXPECT_EQ(answer(), StatusAndNames(50));
  EXPECT_EQ(CodeStateGet(), kCodeNoProgram);
  EXPECT_EQ(PouGetAddress(1), 0u);
}

// The whole image already lies in the backup memory, but only its first
// bytes arrived with this online change: it is refused, and the program
// that runs goes on running.
TEST_F(DownloadTest, OnlineChangeOfACutImageIsRefused) {
  Download(Image("plc_counter", 128), 128);
  PlcSetState(kPlcRun);
  const Bytes image = Image("plc_io", 128);
  std::memcpy(PlcPointer(BackupMemBase()), image.data(), image.size());
  const std::size_t fixups = plcimages::Get32(image, 0x14);
  // The header and the code arrive whole and the fixup list is only begun, so the answer is 60 and
  // not the 61 of a code size that does not fit.
  Download(Bytes(image.begin(), image.begin() + long(fixups) + 2), 34);
  EXPECT_EQ(answer(), StatusAndNames(60));
  EXPECT_EQ(CodeStateGet(), kCodeConsistent);
  const std::uint32_t before = *reinterpret_cast<std::uint32_t *>(M());
  Cycles(3);
  // One count per cycle from the value read before: the old program neither stopped nor started
  // over.
  EXPECT_EQ(*reinterpret_cast<std::uint32_t *>(M()), before + 3);
}

TEST_P(Downloads, OnlineChangeSwapsTheProgramWhileItRuns) {
  const int layout = GetParam();
  Download(Image("plc_counter", layout), std::uint8_t(layout));
  PlcSetState(kPlcRun);
  Cycles(2);
  // Both addresses are noted before the change, because the swap exchanges the two memories: the
  // old code memory becomes the backup.
  const std::uint32_t oldCode = CodeMemBase();
  const std::uint32_t newCode = BackupMemBase();

  Download(Image("plc_io", layout), 34);
  EXPECT_EQ(answer(), StatusAndNames(0)) << "the status word alone";
  EXPECT_EQ(PlcState, kPlcRun);
  // The answer comes before the swap: the new program is accepted, and the cycles that follow
  // carry out the change.
  EXPECT_EQ(CodeStateGet(), kCodeOnlineChange);
  const std::uint16_t iw[] = {5, 1};
  std::memcpy(I(), iw, sizeof iw);
  // The swap may take several cycles. The limit of 20 makes one that never finishes fail at the
  // next check instead of looping forever.
  for (int cycle = 0; cycle < 20 && CodeStateGet() == kCodeOnlineChange; ++cycle)
    Cycles(1);
  EXPECT_EQ(CodeStateGet(), kCodeConsistent);
  EXPECT_EQ(CodeMemBase(), newCode);
  EXPECT_EQ(BackupMemBase(), oldCode);
  // One more cycle after the swap, so that the new program has surely run with the inputs set
  // above.
  Cycles(1);
  std::uint16_t qw0;
  std::memcpy(&qw0, Q(), 2);
  EXPECT_EQ(qw0, 16) << "the new program runs";
  const std::uint32_t counted = U32(M());
  // The old program would have added 2 to MD0 in these two cycles.
  Cycles(2);
  EXPECT_EQ(U32(M()), counted) << "the old program is gone";
}

} // namespace
