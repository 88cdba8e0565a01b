// Screenshots: checksums against published values, and a dump of the
// screen decoded by an independent reader (Python's zlib).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "host/gui/png_writer.h"
#include "tests/host/gui/gui_fixture.h"

namespace {

TEST(Png, ChecksumsMatchKnownValues) {
  const char *digits = "123456789";
  EXPECT_EQ(host::gui::Crc32(reinterpret_cast<const std::uint8_t *>(digits), 9), 0xCBF43926u);
  const char *word = "Wikipedia";
  EXPECT_EQ(host::gui::Adler32(reinterpret_cast<const std::uint8_t *>(word), 9), 0x11E60398u);
}

using Screenshot = GuiTest;

TEST_F(Screenshot, DumpDecodesToTheScreenPixels) {
  Fill(PegRect(0, 0, 9, 0), RED);
  Fill(PegRect(0, 479, 639, 479), YELLOW);
  std::string path = ::testing::TempDir() + "gui_screen.png";
  ASSERT_TRUE(PegThing::Screen()->DumpPng(path.c_str(), false));
  // The reader checks every chunk CRC and the zlib stream, then prints the
  // size and the palette colours of three pixels.
  std::string script =
      "import struct,sys,zlib\n"
      "d=open(sys.argv[1],'rb').read()\n"
      "assert d[:8]==b'\\x89PNG\\r\\n\\x1a\\n'\n"
      "p=8;ch={}\n"
      "while p<len(d):\n"
      " n,t=struct.unpack('>I4s',d[p:p+8]);b=d[p+8:p+8+n]\n"
      " assert struct.unpack('>I',d[p+8+n:p+12+n])[0]==zlib.crc32(t+b)\n"
      " ch[t]=ch.get(t,b'')+b;p+=12+n\n"
      "w,h=struct.unpack('>II',ch[b'IHDR'][:8]);raw=zlib.decompress(ch[b'IDAT']);pl=ch[b'PLTE']\n"
      "px=lambda x,y:pl[3*raw[y*(w+1)+1+x]:3*raw[y*(w+1)+1+x]+3].hex()\n"
      "print(w,h,px(0,0),px(10,0),px(639,479))\n";
  std::string scriptPath = ::testing::TempDir() + "gui_png_check.py";
  FILE *f = std::fopen(scriptPath.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(script.c_str(), f);
  std::fclose(f);
  std::string command = "python3 " + scriptPath + " " + path;
  FILE *reader = popen(command.c_str(), "r");
  ASSERT_NE(reader, nullptr);
  char line[200] = {};
  ASSERT_NE(std::fgets(line, sizeof line, reader), nullptr);
  EXPECT_EQ(pclose(reader), 0);
  EXPECT_STREQ(line, "640 480 aa0000 000000 ffff55\n");
}

} // namespace
