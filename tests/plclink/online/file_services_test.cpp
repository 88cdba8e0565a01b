// The file services on the dispatcher with the real file layer on drives of
// their own: files written and read in pieces, the boot project's check file,
// file information, and requests that try to leave the drives or lie about
// their lengths.
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "plclink/kernel/plc_cycle.h"
#include "plclink/kernel/plc_services.h"
#include "plclink/libs/file_layer.h"
#include "plclink/online/links/route_link_state.h"
#include "plclink/online/online_dispatch.h"
#include "tests/plclink/online/download_fixture.h"

namespace {

constexpr std::uint16_t kFileError = 80;

// Low byte first; a value above 65535 loses its upper bits.
void Put16(Bytes &out, std::size_t v) {
  out.push_back(std::uint8_t(v));
  out.push_back(std::uint8_t(v >> 8));
}

// Service 47 opens a file and writes its first piece. The data length stands at 2, the name length
// at 4, the name at 6 and the data behind it. The name length counts the NUL, so "A.TXT" gives 6
// and its NUL lies at offset 11.
Bytes WriteStart(const std::string &name, const Bytes &data, bool more) {
  Bytes r{47, std::uint8_t(more)};
  Put16(r, data.size());
  Put16(r, name.size() + 1);
  r.insert(r.end(), name.begin(), name.end());
  r.push_back(0);
  r.insert(r.end(), data.begin(), data.end());
  return r;
}

// Service 48 appends to the file that service 47 opened. It carries no name, so the data starts at
// offset 4.
Bytes WriteContinue(const Bytes &data, bool more) {
  Bytes r{48, std::uint8_t(more)};
  Put16(r, data.size());
  r.insert(r.end(), data.begin(), data.end());
  return r;
}

Bytes Named(std::uint8_t code, const std::string &name) {
  Bytes r{code, 0, 0, 0};
  r.insert(r.end(), name.begin(), name.end());
  r.push_back(0);
  return r;
}

// The product alone would repeat every 256 bytes. Adding the block number shifts each block by one
// (byte 0 is 0, byte 256 is 1), so a lost or swapped block shows in a comparison.
Bytes Content(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = std::uint8_t(i * 131 + (i >> 8));
  return bytes;
}

// An answer too short for a status gives 0xFFFF, which matches neither 0 nor kFileError.
std::uint16_t StatusOf(const Bytes &answer) {
  return answer.size() >= 2 ? std::uint16_t(answer[0] | answer[1] << 8) : 0xFFFF;
}

std::uint32_t U32(const Bytes &a, std::size_t at) {
  // The top byte is widened before its shift, so a value of 0x80 or more does not run into the
  // sign of an int.
  return a[at] | a[at + 1] << 8 | a[at + 2] << 16 | std::uint32_t(a[at + 3]) << 24;
}

class FileServices : public DownloadTest {
protected:
  std::uint16_t Status(const Bytes &request, OnlineLink link = kLinkA) {
    Serve(request, link);
    return StatusOf(answer());
  }
  // Every path below the drives' folder.
  std::set<std::string> Listing() const {
    std::set<std::string> paths;
    // The iterator lists a directory symlink but does not descend into it, so a link back to base_
    // causes no endless walk.
    for (const auto &entry : std::filesystem::recursive_directory_iterator(base_))
      paths.insert(entry.path().string());
    return paths;
  }
  // Writes the file in pieces of `piece` bytes; the statuses, one a request.
  std::vector<std::uint16_t> Write(const std::string &name, const Bytes &data, std::size_t piece) {
    std::vector<std::uint16_t> statuses;
    std::size_t at = 0;
    // The body runs once even for empty data, so an empty file is still created by one request
    // with length 0. With pieces of 4000, 102400 bytes take 26 requests, the last one carrying
    // 2400.
    do {
      std::size_t count = std::min(piece, data.size() - at);
      Bytes part(data.begin() + long(at), data.begin() + long(at + count));
      bool more = at + count < data.size();
      statuses.push_back(
          Status(at == 0 ? WriteStart(name, part, more) : WriteContinue(part, more)));
      at += count;
    } while (at < data.size());
    return statuses;
  }
  // Reads the file back; the counts and more flags of the answers.
  Bytes Read(const std::string &name, std::vector<std::pair<unsigned, unsigned>> &pieces) {
    Bytes data;
    // Service 49 opens the file and already answers with its first piece; each service 50 fetches
    // the next. An answer holds the status, the more flag at 2, the count at 4 and the data from
    // 6.
    Serve(Named(49, name));
    // The bound keeps a more flag that never clears from hanging the test.
    for (int guard = 0; guard < 1000; ++guard) {
      const Bytes a = answer();
      EXPECT_EQ(StatusOf(a), 0);
      if (a.size() < 6)
        break;
      const unsigned more = a[2] | a[3] << 8, count = a[4] | a[5] << 8;
      EXPECT_EQ(a.size(), 6u + count);
      pieces.push_back({count, more});
      data.insert(data.end(), a.begin() + 6, a.end());
      if (!more)
        break;
      Serve({50});
    }
    return data;
  }
};

TEST_F(FileServices, FilesGoBothWaysByteExact) {
  struct Case {
    std::size_t size;
    std::vector<std::pair<unsigned, unsigned>> pieces;
  };
  // A full piece of 1024 bytes sets the more flag even at the file's end, so 1024 bytes take a
  // second, empty piece, while 1023 bytes end with the first. The last case leaves its list empty,
  // which skips the comparison of pieces and checks the content only.
  const Case cases[] = {
      {0, {{0, 0}}},
      {1, {{1, 0}}},
      {1023, {{1023, 0}}},
      {1024, {{1024, 1}, {0, 0}}},
      {1025, {{1024, 1}, {1, 0}}},
      {2048, {{1024, 1}, {1024, 1}, {0, 0}}},
      {2500, {{1024, 1}, {1024, 1}, {452, 0}}},
      {100 * 1024, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.size);
    const Bytes data = Content(c.size);
    for (std::uint16_t status : Write("DATA\\FILE.BIN", data, 4000))
      EXPECT_EQ(status, 0);
    // The file is written under a relative name in capitals and read back by its full path in
    // small letters; both must reach the same file on drive C, which is the flash folder here.
    EXPECT_EQ(Get("flash/DATA/FILE.BIN"), std::string(data.begin(), data.end()));
    std::vector<std::pair<unsigned, unsigned>> pieces;
    EXPECT_EQ(Read("C:\\data\\file.bin", pieces), data);
    if (!c.pieces.empty()) {
      EXPECT_EQ(pieces, c.pieces);
    }
    // The transfer file closed with the last piece.
    Serve({50});
    // Reading on with no file open is no error: status, more flag and count are all 0. Service 48
    // answers kFileError in that state.
    EXPECT_EQ(answer(), (Bytes{0, 0, 0, 0, 0, 0}));
  }
}

// Whatever name the working folder's boot project goes by, its check file
// goes before its first byte is written; a boot project elsewhere keeps it.
TEST_F(FileServices, WritingTheBootProjectDeletesItsCheckFileFirst) {
  struct Case {
    const char *name;
    bool checkGone;
  };
  for (const Case &c : {Case{"DEFAULT.PRG", true}, Case{"default.prg", true},
                        Case{".\\DEFAULT.PRG", true}, Case{"C:\\Default.Prg", true},
                        Case{"SUB\\DEFAULT.PRG", false}, Case{"D:\\DEFAULT.PRG", false}}) {
    SCOPED_TRACE(c.name);
    // Put back in each round, since an earlier name may have deleted it.
    Put("flash/DEFAULT.CHK", "1234");
    const Bytes data = Content(3000);
    EXPECT_EQ(Status(WriteStart(c.name, Bytes(data.begin(), data.begin() + 1000), true)), 0);
    // Looked at while the transfer is still open, so the deletion cannot come from closing the
    // file.
    EXPECT_EQ(!Exists("flash/DEFAULT.CHK"), c.checkGone);
    EXPECT_EQ(Status(WriteContinue(Bytes(data.begin() + 1000, data.begin() + 2000), true)), 0);
    EXPECT_EQ(Status(WriteContinue(Bytes(data.begin() + 2000, data.end()), false)), 0);
    EXPECT_EQ(Status(WriteContinue({1}, false)), kFileError) << "closed after the last piece";
  }
  const Bytes written = Content(3000);
  EXPECT_EQ(Get("flash/DEFAULT.PRG"), std::string(written.begin(), written.end()));
}

TEST_F(FileServices, InformationGivesSizeSumAndTimes) {
  Put("flash/abc.txt", "abc");
  Put("flash/empty.txt", "");
  struct stat64 st {};
  ASSERT_EQ(stat64(Host("flash/abc.txt").c_str(), &st), 0);
  Serve(Named(52, "ABC.TXT"));
  Bytes a = answer();
  ASSERT_EQ(a.size(), 22u);
  EXPECT_EQ(StatusOf(a), 0);
  EXPECT_EQ(U32(a, 2), 3u);
  // The sum of the file's bytes: 97 + 98 + 99 for "abc".
  EXPECT_EQ(U32(a, 6), 294u);
  EXPECT_EQ(U32(a, 18), std::uint32_t(st.st_mtime));
  EXPECT_NE(U32(a, 10), 0u);
  EXPECT_NE(U32(a, 14), 0u);
  // An empty file is answered like a missing one. The answer keeps its full 22 bytes, all zero
  // behind the status.
  for (const char *name : {"missing.txt", "empty.txt", "..\\..\\etc\\passwd"}) {
    SCOPED_TRACE(name);
    Serve(Named(52, name));
    Bytes expected(22, 0);
    expected[0] = kFileError;
    EXPECT_EQ(answer(), expected);
  }
}

// Requests that name places outside the drives or whose lengths run past
// their end answer 80 and touch nothing.
TEST_F(FileServices, EscapesAndMalformedRequestsAnswer80) {
  // A link on drive C that leads to the folder above it, so a name through "out" leaves the drive
  // without any "..".
  std::filesystem::create_directory_symlink(base_, Host("flash/out"));
  Bytes noNul = WriteStart("A.TXT", {1, 2}, false);
  // Overwrites the NUL at offset 11, so the six bytes of the name hold none.
  noNul[6 + 5] = 'X'; // no NUL within the name's length
  Bytes nameTooLong = WriteStart("A.TXT", {}, false);
  // The whole request is 12 bytes long, far short of a name of 40.
  nameTooLong[4] = 40;
  Bytes dataTooLong = WriteStart("A.TXT", {1, 2, 3}, false);
  // Claims four data bytes where three follow.
  dataTooLong[2] = 4;
  Bytes readNoNul = Named(49, "A.TXT");
  readNoNul.pop_back();
  // Not every entry is malformed: the WriteContinue is well formed but finds no open file, because
  // each start before it was refused. An accepted start would change what that entry tests.
  const Bytes cases[] = {
      WriteStart("..\\escape.txt", {1}, false),
      WriteStart("C:\\..\\..\\escape.txt", {1}, false),
      WriteStart("out\\escape.txt", {1}, false),
      WriteStart("COM1", {1}, false),
      noNul,
      nameTooLong,
      dataTooLong,
      Bytes{47, 0, 0},
      WriteContinue({1, 2}, false),
      Bytes{48},
      readNoNul,
      Named(49, "..\\..\\etc\\passwd"),
      Named(49, "out\\machine.ini"),
      Bytes{49, 0},
  };
  for (const Bytes &request : cases) {
    SCOPED_TRACE(::testing::PrintToString(request));
    EXPECT_EQ(Status(request), kFileError);
  }
  EXPECT_FALSE(Exists("escape.txt"));
  EXPECT_FALSE(Exists("../escape.txt"));
  EXPECT_FALSE(Exists("flash/A.TXT"));
  // A piece that says more than it carries leaves the open file alone.
  EXPECT_EQ(Status(WriteStart("B.TXT", {1}, true)), 0);
  // It claims nine bytes and carries two. None of them may be stored, so the good piece after it
  // lands right behind the first byte.
  Bytes shortPiece = WriteContinue({2, 3}, false);
  shortPiece[2] = 9;
  EXPECT_EQ(Status(shortPiece), kFileError);
  EXPECT_EQ(Status(WriteContinue({2}, false)), 0);
  EXPECT_EQ(Get("flash/B.TXT"), "\x01\x02");
}

// A name refused anywhere along its path creates nothing, not even the
// folders before the place where it fails.
TEST_F(FileServices, RefusedNamesLeaveTheDrivesAsTheyWere) {
  std::filesystem::create_directory_symlink(base_, Host("flash/out"));
  // Taken after the link is made, so the link itself does not count as a change.
  const std::set<std::string> before = Listing();
  // The names fail at different depths: some climb one level more than they went down, one goes
  // through the link, two hold a wildcard in the last or a middle part, and one ends without a
  // file name. Folders such as NEW and DEEP come before the failing part, so creating them while
  // walking the path would show in the listing.
  for (const char *name : {"SUB\\..\\..\\ESC5.TXT", "NEW\\DEEP\\..\\..\\..\\ESC.TXT",
                           "NEW\\..\\out\\ESC.TXT", "NEW\\DEEP\\BAD*.TXT", "NEW\\A?B\\X.TXT",
                           "NEW\\DEEP\\", "D:\\NEW\\..\\..\\ESC.TXT", "Q:\\NEW\\X.TXT"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Status(WriteStart(name, {1}, false)), kFileError);
    EXPECT_EQ(Listing(), before);
  }
}

// Programming systems on both links at once: each reads and writes its own
// file, however their pieces interleave.
TEST_F(FileServices, EachLinkHasATransferFileOfItsOwn) {
  // One file has a varying pattern and the other a constant byte, so a piece delivered to the
  // wrong link cannot match.
  const Bytes xa = Content(2500), yb(2500, 0xB5);
  Put("flash/XA.BIN", std::string(xa.begin(), xa.end()));
  Put("flash/YB.BIN", std::string(yb.begin(), yb.end()));
  Bytes readA, readB;
  // Drops the six head bytes and appends the data. A failed assertion leaves only this lambda, not
  // the test.
  auto take = [this](Bytes &into) {
    const Bytes a = answer();
    ASSERT_GE(a.size(), 6u);
    into.insert(into.end(), a.begin() + 6, a.end());
  };
  Serve(Named(49, "XA.BIN"), kLinkA);
  take(readA);
  Serve(Named(49, "YB.BIN"), kLinkB);
  take(readB);
  // Service 49 has fetched 1024 bytes already; two more pieces of 1024 and 452 complete the 2500.
  for (int piece = 0; piece < 2; ++piece) {
    Serve({50}, kLinkA);
    take(readA);
    Serve({50}, kLinkB);
    take(readB);
  }
  EXPECT_EQ(readA, xa);
  EXPECT_EQ(readB, yb);

  EXPECT_EQ(Status(WriteStart("WA.BIN", {'A', 'A'}, true), kLinkA), 0);
  EXPECT_EQ(Status(WriteStart("WB.BIN", {'B', 'B'}, true), kLinkB), 0);
  EXPECT_EQ(Status(WriteContinue({'a', 'a'}, false), kLinkA), 0);
  EXPECT_EQ(Status(WriteContinue({'b', 'b'}, false), kLinkB), 0);
  EXPECT_EQ(Get("flash/WA.BIN"), "AAaa");
  EXPECT_EQ(Get("flash/WB.BIN"), "BBbb");

  // Silence on link A ends its transfer, while link B's peer works on.
  EXPECT_EQ(Status(WriteStart("WA.BIN", {'A'}, true), kLinkA), 0);
  EXPECT_EQ(Status(WriteStart("WB.BIN", {'B'}, true), kLinkB), 0);
  // These requests reach the dispatcher without passing a link, so link B's activity is set by
  // hand to make its peer count as present when link A falls silent.
  LinkB.active = true;
  LinkB.lastByteTime = GetTime();
  OnlineLinkSilent(kLinkA);
  EXPECT_EQ(Status(WriteContinue({'a'}, false), kLinkA), kFileError);
  EXPECT_EQ(Status(WriteContinue({'b'}, false), kLinkB), 0);
  EXPECT_EQ(Get("flash/WB.BIN"), "Bb");
}

TEST_F(FileServices, LogoutAndANewStartCloseTheTransferFile) {
  EXPECT_EQ(Status(WriteStart("A.TXT", {1}, true)), 0);
  // Service 2 is the logout.
  EXPECT_EQ(Status({2}), 0);
  EXPECT_EQ(Status(WriteContinue({2}, false)), kFileError);
  EXPECT_EQ(Status(WriteStart("A.TXT", {1}, true)), 0);
  // 3000 bytes exceed one piece, so the file is still open for reading when the write tries to go
  // on.
  Put("flash/R.TXT", std::string(3000, 'r'));
  Serve(Named(49, "R.TXT"));
  EXPECT_EQ(Status(WriteContinue({2}, false)), kFileError) << "the read took the transfer file";
  // Only the first piece arrived; the refused ones added nothing.
  EXPECT_EQ(Get("flash/A.TXT"), "\x01");
  EXPECT_EQ(Status(WriteStart("A.TXT", {1}, true)), 0);
  PlcInit();
  EXPECT_EQ(Status(WriteContinue({2}, false)), kFileError);
}

} // namespace
