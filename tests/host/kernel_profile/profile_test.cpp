// The profile reader: files found as DOS paths, names without case, CR LF,
// defaults, truncation, integers and name lists.

#include <cstring>

#include "host/kernel/profile.h"
#include "host/kernel/win32_files.h"
#include "tests/host/kernel_files/temp_drives.h"

namespace {

// Provides two files of the same name in different folders, so a case can tell from the address it
// reads which one a path reached. The text holds the awkward forms on purpose: blanks inside
// brackets, a repeated section, an empty value, quotes, a semicolon within a value and a last line
// without an end.
class Profile : public TempDrives {
protected:
  void SetUp() override {
    TempDrives::SetUp();
    Put("flash/hmi.ini", "; settings of the panel\r\n"
                         "[Network]\r\n"
                         "IPAddress = 192.168.1.5 \r\n"
                         "SubNet=255.255.255.0\r\n"
                         "\r\n"
                         "[ Serial ]\r\n"
                         "Port=2\r\n"
                         "BaudRate=0x1C200\r\n"
                         "Negative=-5\r\n"
                         "Mixed=12abc\r\n"
                         "Text=abc\r\n"
                         "Empty=\r\n"
                         "Quoted=\"  spaced  \"\r\n"
                         "Path=C:\\a=b ; not a comment\r\n"
                         "Long=0123456789\r\n"
                         "[serial]\r\n"
                         "Port=9\r\n"
                         "[Last]\n"
                         "NoLineEnd=yes");
    Put("flash/Sub/HMI.INI", "[Network]\nIPAddress=10.0.0.9\n");
  }

  std::string Read(const char *section, const char *key, const char *fallback, DWORD size = 64,
                   const char *file = ".\\HMI.INI", DWORD *count = nullptr) {
    // The buffer is filled with marks and cut by the returned count, not at the first zero, so
    // that name lists with embedded zeros come back whole.
    std::string buffer(size + 4, '#');
    DWORD n = GetPrivateProfileStringA(section, key, fallback, &buffer[0], size, file);
    if (count)
      *count = n;
    return buffer.substr(0, n);
  }
};

struct TextCase {
  const char *section, *key, *fallback;
  DWORD size;
  const char *expected;
};

TEST_F(Profile, TextValues) {
  const TextCase cases[] = {
      {"Network", "IPAddress", "", 64, "192.168.1.5"},
      {"NETWORK", "ipaddress", "", 64, "192.168.1.5"},
      {"Serial", "Port", "", 64, "2"}, // the first of two like-named sections
      {"Serial", "Quoted", "", 64, "  spaced  "},
      {"Serial", "Path", "", 64, "C:\\a=b ; not a comment"},
      {"Serial", "Empty", "x", 64, ""},
      {"Last", "NoLineEnd", "", 64, "yes"},
      {"Network", "Gateway", "10.0.0.1  ", 64, "10.0.0.1"},
      {"Network", "Gateway", nullptr, 64, ""},
      {"Missing", "Port", "dflt", 64, "dflt"},
      {"Serial", "Long", "", 5, "0123"},
      {"Serial", "Long", "", 11, "0123456789"},
      {"Serial", "Long", "", 10, "012345678"},
      {"Missing", "Port", "default", 4, "def"},
      {"Serial", "Long", "", 1, ""},
  };
  // The size includes the closing zero: Long gives 0123 at size 5, nine characters at 10, all ten
  // at 11 and none at 1. Fallbacks are cut the same way and lose their trailing blanks; a null
  // fallback acts as an empty one. A key that is present but empty wins over the fallback.
  for (const TextCase &c : cases) {
    DWORD count = 0;
    std::string text = Read(c.section, c.key, c.fallback, c.size, ".\\HMI.INI", &count);
    EXPECT_EQ(text, c.expected) << c.section << "/" << c.key << " size " << c.size;
    EXPECT_EQ(count, std::strlen(c.expected)) << c.section << "/" << c.key << " size " << c.size;
  }
  char untouched[4] = {'#', '#', '#', '#'};
  // With size 0 there is no room even for the closing zero, so the buffer must stay as it was.
  EXPECT_EQ(GetPrivateProfileStringA("Serial", "Port", "", untouched, 0, "HMI.INI"), 0u);
  EXPECT_EQ(untouched[0], '#');
}

TEST_F(Profile, TheFileIsADosPath) {
  EXPECT_EQ(Read("Network", "IPAddress", "", 64, "C:\\HMI.INI"), "192.168.1.5");
  EXPECT_EQ(Read("Network", "IPAddress", "", 64, "hmi.ini"), "192.168.1.5");
  EXPECT_EQ(Read("Network", "IPAddress", "none", 64, "SERVICE.INI"), "none");
  // A path that climbs above the root of the drive finds no file, so the fallback comes back.
  EXPECT_EQ(Read("Network", "IPAddress", "none", 64, "C:\\..\\HMI.INI"), "none");
  // Relative names follow the current directory, and the folder is found despite its different
  // case.
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\sub"));
  EXPECT_EQ(Read("Network", "IPAddress", "", 64, ".\\HMI.INI"), "10.0.0.9");
}

TEST_F(Profile, Integers) {
  EXPECT_EQ(GetPrivateProfileIntA("serial", "PORT", 1, "HMI.INI"), 2u);
  EXPECT_EQ(GetPrivateProfileIntA("Serial", "BaudRate", 0, "HMI.INI"), 115200u);
  // The result type is unsigned, so -5 comes back as its two's complement bit pattern.
  EXPECT_EQ(GetPrivateProfileIntA("Serial", "Negative", 0, "HMI.INI"), static_cast<UINT>(-5));
  EXPECT_EQ(GetPrivateProfileIntA("Serial", "Mixed", 0, "HMI.INI"), 12u);
  // Text without leading digits gives 0 because the key exists, while an empty value counts as
  // missing and gives the fallback 7. Mixed text such as 12abc is read up to the first letter.
  EXPECT_EQ(GetPrivateProfileIntA("Serial", "Text", 7, "HMI.INI"), 0u);
  EXPECT_EQ(GetPrivateProfileIntA("Serial", "Empty", 7, "HMI.INI"), 7u);
  EXPECT_EQ(GetPrivateProfileIntA("Serial", "Missing", 115200, "HMI.INI"), 115200u);
  EXPECT_EQ(GetPrivateProfileIntA("FtpServer", "Active", 0, "SERVICE.INI"), 0u);
}

TEST_F(Profile, NullNamesListSectionsAndKeys) {
  using namespace std::string_literals;
  // Without a section the section names are listed, each closed by a zero, and the repeated
  // section appears twice. The final zero that ends the list is not counted.
  EXPECT_EQ(Read(nullptr, nullptr, "", 64), "Network\0Serial\0serial\0Last\0"s);
  EXPECT_EQ(Read("network", nullptr, "", 64), "IPAddress\0SubNet\0"s);
  DWORD count = 0;
  // Two of the 12 bytes are kept for the closing zeros, which leaves 10: Network with its zero
  // takes 8 and the next name is cut to Se.
  std::string cut = Read(nullptr, nullptr, "", 12, ".\\HMI.INI", &count);
  EXPECT_EQ(count, 10u);
  EXPECT_EQ(cut, "Network\0Se"s);
}

} // namespace
