// The program loader over fixture images: checks, section moves, messages
// by message level, and the real jump into an image.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host/hw/memory_window.h"
#include "host/hw/port_bus.h"
#include "host/kernel/console.h"
#include "host/kernel/dos_crt.h"
#include "host/kernel/machine.h"
#include "host/kernel/system_info.h"
#include "host/kernel/thread_information.h"
#include "setup/launcher/loader.h"
#include "setup/launcher/start_arg.h"
#include "tests/host/kernel_files/temp_drives.h"
#include "tests/setup/launcher/pe_writer.h"

namespace {

using setup::loader::ImageEntryPoint;
using setup::loader::ProcessImage;

std::uint8_t *At(std::uint32_t address) {
  return reinterpret_cast<std::uint8_t *>(static_cast<std::uintptr_t>(address));
}

class Loader : public TempDrives {
protected:
  void SetUp() override {
    TempDrives::SetUp();
    window_ = host::PhysicalWindow::Map(kLoadAddress, kLoadAreaBytes,
                                        host::PhysicalWindow::kReadWriteExecute);
    ASSERT_TRUE(window_.Mapped());
    std::memset(At(kLoadAddress), 0xCC, kLoadAreaBytes);
    setup::loader::Reset();
  }
  void TearDown() override {
    setup::loader::Reset();
    window_.Unmap();
    TempDrives::TearDown();
  }

  void SetLevel(int level) {
    std::ofstream(Host("machine.ini"))
        << "[Drives]\nC=flash\n[MessageLevels]\nLoaderExampleMessageLevel=" << level << "\n";
    ASSERT_TRUE(host::MachineLoad(Host("machine.ini").string()));
  }

  void PutImage(const std::vector<std::uint8_t> &file) {
    Put("flash/LOADER.EXE", std::string(file.begin(), file.end()));
  }

  // Fetches LOADER.EXE, then runs the loader's checks and moves (or, with
  // run, RunProgram, which returns only for a refused image).
  std::string Load(const std::vector<std::uint8_t> &file, bool *processed = nullptr) {
    PutImage(file);
    host::ConsoleCapture capture;
    LoadProgram(At(kLoadAddress), ".\\LOADER.EXE");
    bool ok = ProcessImage(At(kLoadAddress), static_cast<std::uint32_t>(file.size()));
    if (processed)
      *processed = ok;
    return capture.Stop();
  }
  std::string Run(const std::vector<std::uint8_t> &file) {
    PutImage(file);
    host::ConsoleCapture capture;
    LoadProgram(At(kLoadAddress), ".\\LOADER.EXE");
    RunProgram();
    return capture.Stop();
  }

  host::PhysicalWindow window_;
};

// .text and .data in order, a .bss without file bytes, and a stack section.
pe::Image OrderedImage() {
  pe::Image image;
  image.sizeOfImage = 0x6000;
  image.directoryCount = 2;
  image.directoryAddresses = {0, 0x2080};
  image.sections = {{".text", 0x1000, 0x200, pe::Pattern(0x200, 1)},
                    {".data", 0x2000, 0x300, pe::Pattern(0x100, 2)},
                    {".bss", 0x3000, 0x100, {}},
                    {".stack", 0x4000, 0x2000, {}}};
  return image;
}

void ExpectSection(std::uint32_t rva, const std::vector<std::uint8_t> &bytes,
                   std::uint32_t virtualSize) {
  if (!bytes.empty()) {
    EXPECT_EQ(std::memcmp(At(kLoadAddress + rva), bytes.data(), bytes.size()), 0)
        << "section at " << std::hex << rva;
  }
  for (std::uint32_t i = static_cast<std::uint32_t>(bytes.size()); i < virtualSize; ++i)
    ASSERT_EQ(At(kLoadAddress + rva)[i], 0) << "tail of the section at " << std::hex << rva;
}

TEST_F(Loader, OrderedSectionsMoveInPlaceWithEveryProgressMessage) {
  SetLevel(10);
  bool ok = false;
  std::string text = Load(OrderedImage().Build(), &ok);
  ASSERT_TRUE(ok) << text;
  ExpectSection(0x1000, pe::Pattern(0x200, 1), 0x200);
  ExpectSection(0x2000, pe::Pattern(0x100, 2), 0x300);
  ExpectSection(0x3000, {}, 0x100);
  EXPECT_EQ(ImageEntryPoint().entry, 0x101000u);
  EXPECT_EQ(ImageEntryPoint().stackTop, 0x106000u);
  const char *expected =
      "------------------------------------------------\n"
      "Starting Loader.\n"
      "FetchImage() starting.\n"
      "     Found file: .\\LOADER.EXE, file size is 1280 bytes.\n"
      "     Opening .\\LOADER.EXE.\n"
      "     Reading .\\LOADER.EXE (1280) into memory at address: 0x00100000.\n"
      "     Read succeeded, closing file.\n"
      "Authenticating program image.\n"
      "     Examining DOS header at location: 0x00100000.\n"
      "        *Checking signature bytes...OK.\n"
      "     Examining PE Header at location: 0x00100080.\n"
      "        *Checking the PE signature...OK.\n"
      "        *Checking the load address...OK.\n"
      "        *Checking the magic number...OK.\n"
      "Applying fixups.\n"
      "     Entry point changed from 0x00001000 to 0x00101000.\n"
      "     Code address changed from 0x00001000 to 0x00101000.\n"
      "     Data address changed from 0x00002000 to 0x00102000.\n"
      "     Applying fixups to data directories...\n"
      "        *Directory   0 virtual address changed from 0x00000000 to 0x00000000.\n"
      "        *Directory   1 virtual address changed from 0x00002080 to 0x00102080.\n"
      "     Applying fixups to section headers...\n"
      "        *'.text' virtual address changed from 0x00001000 to 0x00101000.\n"
      "        *'.data' virtual address changed from 0x00002000 to 0x00102000.\n"
      "        *'.bss' virtual address changed from 0x00003000 to 0x00103000.\n"
      "        *'.stack' virtual address changed from 0x00004000 to 0x00104000.\n"
      "Fixups complete.\n"
      "Preparing to relocate sections...\n"
      "     Checking section headers for proper ordering...\n"
      "     Sections are properly ordered.\n"
      "     Relocating sections with in-place approach.\n"
      "        *'.data' moved from 0x00100400 to 0x00102000.\n"
      "        *'.text' moved from 0x00100200 to 0x00101000.\n"
      "Relocations complete.\n";
  EXPECT_EQ(text, expected);
}

TEST_F(Loader, UnorderedSectionsMoveThroughBuffers) {
  SetLevel(10);
  pe::Image image = OrderedImage();
  std::swap(image.sections[0], image.sections[1]);
  bool ok = false;
  std::string text = Load(image.Build(), &ok);
  ASSERT_TRUE(ok) << text;
  ExpectSection(0x1000, pe::Pattern(0x200, 1), 0x200);
  ExpectSection(0x2000, pe::Pattern(0x100, 2), 0x300);
  EXPECT_NE(text.find("     Sections are NOT ordered properly.\n"
                      "     Relocating sections with buffered approach.\n"
                      "     Making copies of all sections.\n"
                      "        *'.data' copied from 0x00100200 to 0x"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(" (256 bytes).\n        *'.text' copied from 0x00100400 to 0x"),
            std::string::npos);
  EXPECT_NE(text.find("     Relocating all sections.\n        *'.data' moved from 0x"),
            std::string::npos);
  EXPECT_NE(text.find("to 0x00102000 (256 bytes).\n        *'.text' moved from 0x"),
            std::string::npos);
  EXPECT_NE(text.find(" to 0x00101000 (512 bytes).\n"
                      "     Relocations (using buffer approach) complete.\n"
                      "Relocations complete.\n"),
            std::string::npos);
}

TEST_F(Loader, OverlappingMovesKeepEverySectionsBytes) {
  SetLevel(0);
  struct Layout {
    const char *name;
    std::vector<pe::Section> sections;
  } const layouts[] = {
      // One section whose file bytes and place overlap.
      {"self overlap", {{".text", 0x600, 0x1000, pe::Pattern(0x1000, 3), 0x400}}},
      // In order, but moving the second first would overwrite the first's file bytes.
      {"ordered but unsafe",
       {{".text", 0x900, 0x400, pe::Pattern(0x400, 4), 0x400},
        {".data", 0xD00, 0x200, pe::Pattern(0x200, 5), 0xC00}}},
      // Moved down below its file place.
      {"moved down", {{".text", 0x380, 0x200, pe::Pattern(0x200, 6), 0x400}}},
  };
  for (const Layout &layout : layouts) {
    SCOPED_TRACE(layout.name);
    std::memset(At(kLoadAddress), 0xCC, kLoadAreaBytes);
    pe::Image image;
    image.directoryCount = 0;
    image.sections = layout.sections;
    bool ok = false;
    Load(image.Build(), &ok);
    ASSERT_TRUE(ok);
    for (const pe::Section &s : layout.sections)
      ExpectSection(s.virtualAddress, s.data, s.virtualSize);
  }
}

TEST_F(Loader, StackTopFromTheStackSectionOrAboveTheImage) {
  SetLevel(0);
  struct Stack {
    const char *name;
    std::uint32_t expected;
  } const stacks[] = {{".stack", 0x106000}, {".STACKX", 0x106000}, {".stac", 0x107000}};
  for (const Stack &s : stacks) {
    SCOPED_TRACE(s.name);
    pe::Image image = OrderedImage();
    image.sections[3].name = s.name;
    image.stackCommit = 0x1000;
    bool ok = false;
    Load(image.Build(), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ImageEntryPoint().stackTop, s.expected);
  }
}

// What a refused image prints: at level 0 only what is printed whatever the
// level, at 1 the errors, at 10 also progress.
struct Refusal {
  const char *name;
  std::vector<std::uint8_t> file;
  std::string always;
  std::string errors;
};

std::vector<Refusal> Refusals() {
  std::vector<Refusal> r;
  auto with = [](auto change) {
    pe::Image image = OrderedImage();
    change(image);
    return image.Build();
  };
  auto cut = [](std::size_t size) {
    std::vector<std::uint8_t> file = OrderedImage().Build();
    file.resize(size);
    return file;
  };
  const std::string authFailed = "AuthenticateImage() failed.\nProcessImage() failed.\n";
  const std::string layout = "\nError in image layout (";
  std::vector<std::uint8_t> farPe = OrderedImage().Build();
  pe::Image::Put32(farPe, 0x3C, 0x7FFFFFF0);
  r.push_back({"wrong image base", with([](pe::Image &i) { i.imageBase = 0x400000; }),
               "Program's Load Address is not: 0x00100000 as required.\n", authFailed});
  r.push_back({"PE32+ magic", with([](pe::Image &i) { i.magic = 0x20B; }),
               "Error in Optional header (invalid signature).\n", authFailed});
  r.push_back({"bad MZ", with([](pe::Image &i) { i.dosSignature = 0x4D5A; }), "",
               "\nError in DOS header (invalid signature).\n" + authFailed});
  r.push_back({"bad PE", with([](pe::Image &i) { i.peSignature = 0x0000454E; }), "",
               "\nError in PE (NT) header (invalid signature).\n" + authFailed});
  r.push_back({"PE header beyond the file", farPe, "",
               layout + "PE header outside the file).\n" + authFailed});
  r.push_back({"cut in the optional header", cut(0xA0), "",
               layout + "optional header outside the file).\n" + authFailed});
  r.push_back({"cut in the section table", cut(0x180), "",
               layout + "section table outside the file).\n" + authFailed});
  r.push_back({"cut in a section", cut(0x480), "",
               layout + "section data outside the file).\n" + authFailed});
  r.push_back({"section beyond the load area",
               with([](pe::Image &i) { i.sections[2].virtualAddress = 0x1FFF80; }), "",
               layout + "section outside the load area).\n" + authFailed});
  r.push_back({"directory beyond the load area",
               with([](pe::Image &i) { i.directoryAddresses = {0x200000}; }), "",
               layout + "data directory outside the load area).\n" + authFailed});
  r.push_back({"directories beyond the optional header",
               with([](pe::Image &i) { i.directoryCount = 17; }), "",
               layout + "data directories outside the optional header).\n" + authFailed});
  r.push_back({"stack beyond the load area", with([](pe::Image &i) {
                 i.sections.pop_back();
                 i.stackCommit = 0x200000;
               }),
               "", layout + "stack outside the load area).\n" + authFailed});
  return r;
}

TEST_F(Loader, RefusedImagesAtEachMessageLevel) {
  for (const Refusal &refusal : Refusals()) {
    const std::vector<std::uint8_t> &file = refusal.file;
    for (int level : {0, 1, 10}) {
      SCOPED_TRACE(std::string(refusal.name) + " at level " + std::to_string(level));
      SetLevel(level);
      std::memset(At(kLoadAddress), 0xCC, kLoadAreaBytes);
      std::string text = Run(file);
      if (level == 0)
        EXPECT_EQ(text, refusal.always);
      else if (level == 1)
        EXPECT_EQ(text, refusal.errors.empty() ? refusal.always : refusal.always + refusal.errors);
      else
        EXPECT_NE(text.find("Authenticating program image.\n"), std::string::npos) << text;
      // Refused before the first write: nothing reached the sections' places.
      EXPECT_EQ(At(kLoadAddress + 0x1000)[0], 0xCC);
    }
  }
}

TEST_F(Loader, FetchFailures) {
  SetLevel(1);
  host::ConsoleCapture capture;
  LoadProgram(At(kLoadAddress), ".\\LOADER.EXE");
  RunProgram();
  EXPECT_EQ(capture.Text(), "FetchImage(): FindFirstFile() failed -- GetLastError() returned 2\n"
                            "FetchImage() failed.\n");
  capture.Stop();

  Put("flash/LOADER.EXE", std::string(kLoadAreaBytes + 1, 'x'));
  host::ConsoleCapture big;
  LoadProgram(At(kLoadAddress), ".\\LOADER.EXE");
  RunProgram();
  EXPECT_EQ(big.Stop(), "FetchImage(): .\\LOADER.EXE does not fit the load area of 2097152 bytes.\n"
                        "FetchImage() failed.\n");
  EXPECT_EQ(At(kLoadAddress)[0], 0xCC) << "nothing read";
}

TEST_F(Loader, AllocationFailureOfTheBufferedMove) {
  SetLevel(1);
  pe::Image image = OrderedImage();
  std::swap(image.sections[0], image.sections[1]);
  for (int failing : {0, 1, 2}) {
    SCOPED_TRACE(failing);
    setup::loader::SetFailingAllocation(failing);
    std::string text = Run(image.Build());
    EXPECT_EQ(text,
              std::string(failing == 0 ? "Could not allocate memory for section copies list.\n"
                                       : "Could not allocate memory for section copies.\n") +
                  "Error relocating sections.\nRelocateSections() failed.\n"
                  "ProcessImage() failed.\n");
  }
}

TEST_F(Loader, StartRecordAndMemoryRegions) {
  SetProgram(".\\HMI.EXE", "");
  std::string record = Get("flash/start.arg");
  ASSERT_EQ(record.size(), 200u);
  EXPECT_EQ(record, std::string(".\\HMI.EXE") + std::string(191, '\0'));

  SetProgram(std::string(150, 'p').c_str(), "skip me");
  record = Get("flash/start.arg");
  ASSERT_EQ(record.size(), 200u);
  EXPECT_EQ(record.substr(0, 100), std::string(99, 'p') + '\0');
  EXPECT_EQ(record.substr(100), std::string("skip me") + std::string(93, '\0'));

  void *base = nullptr;
  DWORD bytes = 0;
  EtsKernelInfo info{};
  EtsGetSystemInfo(&info, nullptr);
  ASSERT_EQ(EtsCustomGetMemPool(0, &base, &bytes), 1);
  EXPECT_EQ(base, info.ConventionalMemoryBase);
  EXPECT_EQ(bytes, info.ConventionalMemoryKB * 1024u);
  ASSERT_EQ(EtsCustomGetMemPool(1, &base, &bytes), 1);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(base),
            reinterpret_cast<std::uintptr_t>(info.ExtendedMemoryBase) + kLoadAreaBytes);
  EXPECT_EQ(bytes, info.ExtendedMemoryKB * 1024u - kLoadAreaBytes);
  EXPECT_EQ(EtsCustomGetMemPool(2, &base, &bytes), 0);

  // A board with no more extended memory than the load area gives the heap
  // nothing there, rather than a size wrapped around.
  EtsKernelInfo small = info;
  for (DWORD kb : {0u, 1024u, 2048u}) {
    small.ExtendedMemoryKB = kb;
    ASSERT_EQ(setup::loader::PoolRegion(small, 1, &base, &bytes), 1);
    EXPECT_EQ(bytes, 0u) << kb;
  }
  small.ExtendedMemoryKB = 2049;
  setup::loader::PoolRegion(small, 1, &base, &bytes);
  EXPECT_EQ(bytes, 1024u);
}

TEST_F(Loader, ShutdownClearsTheNineServiceEntriesAndMasksThePics) {
  EtsKernelPublicInfo *info = EtsGetKernelPublicInfoPointer();
  EtsKernelPublicInfo before = *info;
  for (DWORD &e : info->Entry)
    if (e == 0)
      e = 0x5A5A5A5A;
  EtsKernelPublicInfo filled = *info;
  setup::loader::ShutdownKernel();
  for (unsigned i = 0; i < 64; ++i) {
    bool service = false;
    for (unsigned offset : {0x60u, 0x70u, 0x8Cu, 0x90u, 0xA8u, 0xB0u, 0xB8u, 0xE4u, 0x68u})
      service = service || offset == i * 4;
    EXPECT_EQ(info->Entry[i], service ? 0u : filled.Entry[i]) << "entry at " << i * 4;
  }
  *info = before;

  host::PortTrace().Clear();
  setup::loader::MaskInterruptControllers();
  std::vector<host::BusAccess> writes;
  for (const host::BusAccess &a : host::PortTrace().Snapshot())
    if (a.write)
      writes.push_back(a);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].address, 0x21u);
  EXPECT_EQ(writes[0].value, 0xFBu);
  EXPECT_EQ(writes[1].address, 0xA1u);
  EXPECT_EQ(writes[1].value, 0xFFu);
}

// A fixture program that reports how it was entered: its registers, the
// word above its frame, its own address, the FPU control word, the thread
// information block's two fields, then the whole public information record;
// then it ends the process with 42.
std::vector<std::uint8_t> ReportingCode(std::uint32_t data, std::uint32_t codeAddress) {
  std::vector<std::uint8_t> c;
  auto imm = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      c.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  auto store = [&](std::initializer_list<std::uint8_t> op, std::uint32_t at) {
    c.insert(c.end(), op);
    imm(at);
  };
  store({0x89, 0x25}, data + 0); // mov [d], esp
  store({0xA3}, data + 4);       // mov [d+4], eax
  store({0x89, 0x1D}, data + 8);
  store({0x89, 0x0D}, data + 12);
  store({0x89, 0x15}, data + 16);
  store({0x89, 0x35}, data + 20);
  store({0x89, 0x3D}, data + 24);
  store({0x89, 0x2D}, data + 28);
  c.insert(c.end(), {0x8B, 0x04, 0x24}); // mov eax, [esp]
  store({0xA3}, data + 32);
  c.insert(c.end(), {0xE8, 0, 0, 0, 0}); // call next
  const std::uint32_t next = codeAddress + static_cast<std::uint32_t>(c.size());
  c.push_back(0x58); // pop eax
  c.insert(c.end(), {0x2D});
  imm(next - codeAddress); // sub eax, offset: the entry
  store({0xA3}, data + 36);
  store({0xD9, 0x3D}, data + 40); // fnstcw
  const std::uint32_t block =
      static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(EtsGetThreadInformationBlock()));
  store({0xA1}, block);
  store({0xA3}, data + 44);
  store({0xA1}, block + 0x2C);
  store({0xA3}, data + 48);
  auto write = [&](std::uint32_t from, std::uint32_t bytes) {
    store({0xB8}, 4);
    store({0xBB}, 1);
    store({0xB9}, from);
    store({0xBA}, bytes);
    c.insert(c.end(), {0xCD, 0x80});
  };
  write(data, 52);
  write(
      static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(EtsGetKernelPublicInfoPointer())),
      sizeof(EtsKernelPublicInfo));
  store({0xB8}, 252); // exit_group(42)
  store({0xBB}, 42);
  c.insert(c.end(), {0xCD, 0x80});
  return c;
}

TEST_F(Loader, EntersTheImageOnItsOwnStackWithClearedRegisters) {
  SetLevel(0);
  pe::Image image = OrderedImage();
  image.entry = 0x1000;
  image.sections[0].data = ReportingCode(0x102000, 0x101000);
  image.sections[0].virtualSize = static_cast<std::uint32_t>(image.sections[0].data.size());
  PutImage(image.Build());
  EtsThreadInformationBlock *block = EtsGetThreadInformationBlock();
  block->ExceptionList = 0x1234;
  block->TlsPointer = 0x5678;
  const EtsKernelPublicInfo before = *EtsGetKernelPublicInfoPointer();

  int channel[2];
  ASSERT_EQ(pipe(channel), 0);
  std::fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(channel[1], 1);
    close(channel[0]);
    const std::uint16_t control = 0x027F;
    __asm__ volatile("fldcw %0" : : "m"(control));
    LoadProgram(At(kLoadAddress), ".\\LOADER.EXE");
    RunProgram();
    _exit(99);
  }
  close(channel[1]);
  std::vector<std::uint8_t> report;
  std::uint8_t buffer[512];
  for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;)
    report.insert(report.end(), buffer, buffer + n);
  close(channel[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 42);
  ASSERT_EQ(report.size(), 52 + sizeof(EtsKernelPublicInfo));
  std::uint32_t words[13];
  std::memcpy(words, report.data(), sizeof words);
  EXPECT_EQ(words[0], 0x106000u - 4) << "esp";
  for (int r = 1; r <= 7; ++r)
    EXPECT_EQ(words[r], 0u) << "register " << r;
  EXPECT_EQ(words[8], 0x106000u) << "the word above the frame";
  EXPECT_EQ(words[9], 0x101000u) << "entered at";
  EXPECT_EQ(words[10] & 0xFFFF, 0x037Fu) << "FPU reset";
  EXPECT_EQ(words[11], 0xFFFFFFFFu);
  EXPECT_EQ(words[12], 0u);
  EtsKernelPublicInfo after;
  std::memcpy(&after, report.data() + 52, sizeof after);
  for (unsigned i = 0; i < 64; ++i) {
    bool service = false;
    for (unsigned offset : host::kPublicServiceOffsets)
      service = service || offset == i * 4;
    EXPECT_EQ(after.Entry[i], service ? 0u : before.Entry[i]) << "entry at " << i * 4;
  }
}

} // namespace

namespace {

// The project's start program, entered by the real hand-over in a child
// process: it reads start.arg and starts the program named there with the
// record's argument words, in the current folder, names matched without case.
TEST_F(Loader, StartProgramStartsTheProgramOfTheStartRecord) {
  SetLevel(0);
  std::ifstream image(PANEL_LOADER_EXE, std::ios::binary);
  ASSERT_TRUE(image.good());
  std::string bytes((std::istreambuf_iterator<char>(image)), std::istreambuf_iterator<char>());
  Put("flash/LOADER.EXE", bytes);
  Put("flash/Sub/Report.SH", "#!/bin/sh\necho \"started in $(basename \"$PWD\") with $*\"\n");
  std::filesystem::permissions(Host("flash/Sub/Report.SH"), std::filesystem::perms::owner_all);
  SetProgram(".\\SUB\\report.sh", "one  two");

  int channel[2];
  ASSERT_EQ(pipe(channel), 0);
  std::fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(channel[1], 1);
    close(channel[0]);
    close(channel[1]);
    LoadProgram(At(kLoadAddress), ".\\LOADER.EXE");
    RunProgram();
    _exit(99);
  }
  close(channel[1]);
  std::string output;
  char buffer[256];
  for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;)
    output.append(buffer, static_cast<std::size_t>(n));
  close(channel[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  EXPECT_EQ(output, "LOADER.EXE: starting .\\SUB\\report.sh\nstarted in flash with one two\n");
}

} // namespace
