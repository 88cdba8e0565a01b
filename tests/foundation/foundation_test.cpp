/*
 * Checks the build by its results: pointer size, the ELF headers of the plug-in and host files,
 * and a live load of the plug-in. The load test goes both ways, since the plug-in's entry calls
 * back into host_callback in this program.
 */
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <fstream>

// Exported from the test program (ENABLE_EXPORTS) for the plug-in to call.
extern "C" __attribute__((visibility("default"))) int host_callback(int value) {
  return value + 1;
}

namespace {

Elf32_Ehdr ReadElfHeader(const char *path) {
  Elf32_Ehdr header{};
  std::ifstream file(path, std::ios::binary);
  file.read(reinterpret_cast<char *>(&header), sizeof header);
  EXPECT_TRUE(file) << path;
  return header;
}

TEST(Foundation, PointersAreFourBytes) {
  EXPECT_EQ(sizeof(void *), 4u);
}

TEST(Foundation, BuiltFilesAreElf32I386) {
  for (const char *path : {SMOKE_PLUGIN_PATH, SMOKE_HOST_PATH}) {
    Elf32_Ehdr header = ReadElfHeader(path);
    EXPECT_EQ(0, memcmp(header.e_ident, ELFMAG, SELFMAG)) << path;
    EXPECT_EQ(header.e_ident[EI_CLASS], ELFCLASS32) << path;
    EXPECT_EQ(header.e_machine, EM_386) << path;
  }
}

TEST(Foundation, PluginExportsOnlyItsListAndCallsBack) {
  void *plugin = dlopen(SMOKE_PLUGIN_PATH, RTLD_NOW);
  ASSERT_NE(plugin, nullptr) << dlerror();
  auto entry = reinterpret_cast<int (*)(int)>(dlsym(plugin, "smoke_entry"));
  ASSERT_NE(entry, nullptr);
  // smoke_internal doubles 20 to 40 and host_callback adds 1, so 41 shows that both calls ran.
  EXPECT_EQ(entry(20), 41);
  // The function has C linkage, so a null here means the name is not exported, not that it is
  // mangled.
  EXPECT_EQ(dlsym(plugin, "smoke_internal"), nullptr);
  EXPECT_EQ(dlclose(plugin), 0);
}

TEST(Foundation, PluginFileKeepsThePanelName) {
  std::string path = SMOKE_PLUGIN_PATH;
  // Nine is the length of "smoke.DLL"; the comparison is case-sensitive.
  EXPECT_EQ(path.substr(path.size() - 9), "smoke.DLL");
}

} // namespace
