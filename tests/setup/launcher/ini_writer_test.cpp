// The INI writer: the classic profile-writer rules over whole files, CR LF
// output, and a file that survives every failure.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "host/kernel/dos_crt.h"
#include "host/kernel/profile.h"
#include "setup/launcher/ini_writer.h"
#include "tests/host/kernel_files/temp_drives.h"

namespace {

class IniWriter : public TempDrives {
protected:
  void TearDown() override {
    setup::detail::SetIniReplaceFunction(nullptr);
    TempDrives::TearDown();
  }
  // Files without stray temporaries beside them.
  std::size_t FilesInFlash() const {
    std::size_t n = 0;
    for (const auto &entry : std::filesystem::directory_iterator(Host("flash")))
      n += entry.is_regular_file() ? 1 : 0;
    return n;
  }
};

struct Case {
  const char *name;
  const char *before; // nullptr: no file
  const char *section, *key, *value;
  const char *after;
};

// Files are given with LF; the writer's output has CR LF.
std::string Crlf(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (c == '\n')
      out += '\r';
    out += c;
  }
  return out;
}

const Case kCases[] = {
    {"missing file", nullptr, "Network", "IPAddress", "10.0.0.2",
     "[Network]\nIPAddress=10.0.0.2\n"},
    {"empty file", "", "Network", "IPAddress", "1", "\n[Network]\nIPAddress=1\n"},
    {"new section at the end", "[A]\nx=1\n", "B", "y", "2", "[A]\nx=1\n\n[B]\ny=2\n"},
    {"header then empty line", "[S]\n\n[T]\nk=1\n", "S", "k", "9", "[S]\nk=9\n\n[T]\nk=1\n"},
    {"section ends at next header", "[S]\na=1\n[T]\nk=1\n", "S", "k", "2",
     "[S]\na=1\nk=2\n[T]\nk=1\n"},
    {"longer key beside it", "[Serial]\nPortX=7\nPort=1\n", "Serial", "Port", "2",
     "[Serial]\nPortX=7\nPort=2\n"},
    {"longer key only", "[Serial]\nPortX=7\n", "Serial", "Port", "2",
     "[Serial]\nPortX=7\nPort=2\n"},
    {"case of the section", "[network]\nIP=1\n", "Network", "IP", "2",
     "[network]\nIP=1\n\n[Network]\nIP=2\n"},
    {"case of the key", "[N]\nip=1\n", "N", "IP", "2", "[N]\nip=1\nIP=2\n"},
    {"first duplicate only", "[N]\nk=1\nk=2\n", "N", "k", "3", "[N]\nk=3\nk=2\n"},
    {"last line without line feed", "[N]\nk=1\n[M]\nz=0", "N", "k", "5", "[N]\nk=5\n[M]\nz=0\n"},
    {"key at end of file", "[N]\na=1", "N", "k", "5", "[N]\na=1\nk=5\n"},
    {"blanks around a header are another line", " [N]\nk=1\n", "N", "k", "2",
     " [N]\nk=1\n\n[N]\nk=2\n"},
    {"other sections untouched", "[A]\nk=1\n\n[B]\nk=1\n\n[C]\nk=1\n", "B", "k", "x",
     "[A]\nk=1\n\n[B]\nk=x\n\n[C]\nk=1\n"},
};

TEST_F(IniWriter, EdgeCaseTable) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(Host("flash/T.INI"));
    if (c.before)
      Put("flash/T.INI", c.before);
    EXPECT_EQ(write_private_profile_string(c.section, c.key, c.value, "C:\\T.INI"), 1);
    EXPECT_EQ(Get("flash/T.INI"), Crlf(c.after));
    EXPECT_EQ(FilesInFlash(), 1u);
  }
}

TEST_F(IniWriter, CrLfFileKeepsItsSectionsAndReadsBack) {
  Put("flash/HMI.INI",
      "[Network]\r\nIPAddress=1.2.3.4\r\nSubNet=255.0.0.0\r\n\r\n[OPTION]\r\nlocal=1\r\n");
  ASSERT_EQ(write_private_profile_string("OPTION", "local", "0", ".\\HMI.INI"), 1);
  ASSERT_EQ(write_private_profile_string("Network", "Gateway", "1.2.3.1", "C:\\hmi.ini"), 1);
  EXPECT_EQ(Get("flash/HMI.INI"),
            "[Network]\r\nIPAddress=1.2.3.4\r\nSubNet=255.0.0.0\r\nGateway=1.2.3.1\r\n\r\n"
            "[OPTION]\r\nlocal=0\r\n");
  char text[32];
  GetPrivateProfileStringA("Network", "Gateway", "", text, sizeof text, ".\\HMI.INI");
  EXPECT_STREQ(text, "1.2.3.1");
  EXPECT_EQ(GetPrivateProfileIntA("OPTION", "local", 7, ".\\HMI.INI"), 0);
}

TEST_F(IniWriter, LongLinesAndValuesAreCarriedWhole) {
  const std::string longComment = "; " + std::string(700, 'c');
  const std::string longValue(450, 'v');
  Put("flash/S.INI", "[A]\n" + longComment + "\nk=1\n");
  ASSERT_EQ(write_private_profile_string("A", "k", longValue.c_str(), "S.INI"), 1);
  EXPECT_EQ(Get("flash/S.INI"), Crlf("[A]\n" + longComment + "\nk=" + longValue + "\n"));
}

TEST_F(IniWriter, FailuresLeaveTheFileAsItWas) {
  const std::string original = "[N]\r\nk=1\r\n";
  Put("flash/T.INI", original);

  setup::detail::SetIniReplaceFunction([](const char *, const char *) { return -1; });
  EXPECT_EQ(write_private_profile_string("N", "k", "2", "T.INI"), 0);
  EXPECT_EQ(Get("flash/T.INI"), original);
  EXPECT_EQ(FilesInFlash(), 1u) << "the temporary file is removed";
  setup::detail::SetIniReplaceFunction(nullptr);

  ASSERT_EQ(_chmod("T.INI", _S_IREAD), 0);
  EXPECT_EQ(write_private_profile_string("N", "k", "2", "T.INI"), 0);
  EXPECT_EQ(Get("flash/T.INI"), original);
  ASSERT_EQ(_chmod("T.INI", _S_IREAD | _S_IWRITE), 0);

  EXPECT_EQ(write_private_profile_string("N", "k", "2", "NOFOLDER\\T.INI"), 0);
  EXPECT_EQ(write_private_profile_string("N", "k", "2", "Q:\\T.INI"), 0);
  EXPECT_EQ(write_private_profile_string("N", "k", "2", "C:\\"), 0);
  EXPECT_EQ(write_private_profile_string(nullptr, "k", "2", "T.INI"), 0);
  EXPECT_EQ(FilesInFlash(), 1u);
}

TEST_F(IniWriter, ConcurrentWritersLoseNothing) {
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([t] {
      for (int i = 0; i < 10; ++i) {
        std::string key = "k" + std::to_string(t) + "_" + std::to_string(i);
        write_private_profile_string("S", key.c_str(), "1", "C.INI");
      }
    });
  for (auto &w : writers)
    w.join();
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 10; ++i) {
      std::string key = "k" + std::to_string(t) + "_" + std::to_string(i);
      EXPECT_EQ(GetPrivateProfileIntA("S", key.c_str(), 0, "C.INI"), 1) << key;
    }
}

TEST(ReadLine, EndsOfLines) {
  FILE *f = tmpfile();
  ASSERT_NE(f, nullptr);
  std::fputs("one\r\ntwo\n\nlast", f);
  std::rewind(f);
  std::string line;
  std::vector<std::string> lines;
  while (read_line(f, line))
    lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "", "last"}));
  EXPECT_EQ(read_line(f, line), 0);
  EXPECT_EQ(line, "");
  std::fclose(f);
}

} // namespace
