// The protocol driver as the HMI runtime drives it: in-process through the
// runtime library (against a test build of the plug-in whose soft PLC is a
// probe, and against prPlcLink.DLL itself), and end to end through HMI.EXE.
#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/hmi/driver_host.h"
#include "host/hmi/hmi_abi.h"
#include "host/hmi/tag_database.h"
#include "host/kernel/handles.h"
#include "host/kernel/machine.h"
#include "host/kernel/program_starter.h"
#include "host/kernel/ticks.h"
#include "pack_engine.h"
#include "plclink/driver/driver_settings.h"
#include "tests/host/kernel_process/program_run.h"
#include "tests/plclink/driver/runtime_fixture.h"

// From the address sanitizer's run-time, when the build has it.
extern "C" __attribute__((weak)) std::size_t __sanitizer_get_current_allocated_bytes();

namespace {

using namespace std::chrono_literals;
using runtime_test::Eventually;
using runtime_test::Folder;
using runtime_test::Spec;
using runtime_test::WriteSpec;

std::size_t AllocatedBytes() {
  // The symbol is weak, so its address is null in a build without the sanitizer. Both sides of a
  // memory comparison are then 0 and the comparison holds without measuring anything.
  return __sanitizer_get_current_allocated_bytes ? __sanitizer_get_current_allocated_bytes() : 0;
}

// Names of this process's threads.
std::vector<std::string> ThreadNames() {
  std::vector<std::string> names;
  DIR *tasks = opendir("/proc/self/task");
  // If the folder can't be opened the loop ends at once and the list stays empty, so a count of
  // zero driver threads also passes in that case.
  while (dirent *entry = tasks ? readdir(tasks) : nullptr) {
    if (entry->d_name[0] == '.')
      continue;
    // A thread can end between the listing and this open. The name then stays empty but is still
    // added, so such a thread counts in the total and not among the driver's.
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    names.push_back(name);
  }
  if (tasks)
    closedir(tasks);
  return names;
}

// Matches the prefix at position 0 only, which covers both the TX and the RX thread. "Driver: Task
// TX" has 15 characters, just what Linux keeps of a thread name.
int DriverThreads() {
  int count = 0;
  for (const std::string &name : ThreadNames())
    count += name.rfind("Driver: Task", 0) == 0;
  return count;
}

using drivertest::Var;

// The runtime library with the probe build of the plug-in loaded.
class ProbeDriver : public Folder {
protected:
  void SetUp() override {
    Folder::SetUp();
    std::string error;
    // A failed load leaves SetUp here with configure_ still null, which is why TearDown tests it
    // before the call.
    ASSERT_TRUE(runtime_.Load(PROBE_PLUGIN_DIR, error)) << error;
    configure_ = Probe<void (*)(int, int)>("probe_configure");
    // The first switch makes the soft PLC ready, the second publishes its segments. Tests that
    // need another state call configure_ again before Open.
    configure_(1, 1);
    config_ = runtime_test::NoCanConfig();
  }
  void TearDown() override {
    // Puts both switches back, so a test that held the PLC unready or its segments unpublished
    // does not pass that on.
    if (configure_)
      configure_(1, 1);
    Folder::TearDown();
  }
  // Finds a function of the loaded plug-in by name. The caller's type is taken on trust, so it
  // must match the plug-in's definition. EXPECT is used because ASSERT can't leave a function that
  // returns a value; a missing name yields null.
  template <class Fn> Fn Probe(const char *name) {
    auto fn = reinterpret_cast<Fn>(dlsym(runtime_.plugin(), name));
    EXPECT_NE(fn, nullptr) << name;
    return fn;
  }
  // Gives direct access to a segment's bytes, so a test can set up or inspect PLC memory without
  // going through a request. The tests use area 1 for Q, 2 for M and 4 for GV. The size is
  // dropped, so offsets are not checked here.
  std::uint8_t *Segment(unsigned area) {
    std::uint32_t size;
    return Probe<std::uint8_t *(*)(unsigned, std::uint32_t *)>("probe_segment")(area, &size);
  }
  // A failed ASSERT returns from this helper only; the calling test goes on and reports its own
  // failures as well.
  void Open() { ASSERT_EQ(runtime_.Open(config_, 0, 0), 0); }
  // Asked for anew at each use, because Close deletes the driver object and a kept pointer would
  // dangle.
  ProtocolDriver *driver() { return runtime_.driver(); }

  hmi::HmiDriver runtime_;
  DriverConfig config_{};
  void (*configure_)(int, int) = nullptr;
};

// ---------------------------------------------------------------- exports

TEST(PluginExports, DriverVersionWritesExactlyItsRecord) {
  void *plugin = dlopen(PLCLINK_PLUGIN_DIR "/prPlcLink.DLL", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(plugin, nullptr) << dlerror();
  auto version = reinterpret_cast<DriverVersionFn>(dlsym(plugin, kDriverVersionExport));
  auto create = reinterpret_cast<CreateProtocolFn>(dlsym(plugin, kCreateProtocolExport));
  ASSERT_NE(version, nullptr);
  ASSERT_NE(create, nullptr);
  // A null record is answered with -7 and nothing is written. The object's own version call gives
  // the same answer further down.
  EXPECT_EQ(version(nullptr), -7);

  const std::uint8_t expected[23] = {4,   9,   3,   0,   9,   0,   0,   0,   'M', 'o', 'r', 'v',
                                     'a', 'n', 'e', ' ', 'D', 'r', 'i', 'v', 'e', 'r', 0};
  // Larger than the 23 bytes expected and filled with 0xAA, so that one byte written too far shows
  // up as a changed filler byte.
  std::uint8_t buffer[92];
  std::memset(buffer, 0xAA, sizeof buffer);
  ASSERT_EQ(version(reinterpret_cast<DriverVersionRecord *>(buffer)), 0);
  EXPECT_EQ(std::memcmp(buffer, expected, sizeof expected), 0);
  for (std::size_t i = sizeof expected; i < sizeof buffer; ++i)
    ASSERT_EQ(buffer[i], 0xAA) << "byte " << i;

  // The object's slot 21 writes the same; slot 22 is empty before Open.
  ProtocolDriver *driver = create();
  ASSERT_NE(driver, nullptr);
  std::memset(buffer, 0xAA, sizeof buffer);
  EXPECT_EQ(driver->GetDriverVersion(reinterpret_cast<DriverVersionRecord *>(buffer)), 0);
  EXPECT_EQ(std::memcmp(buffer, expected, sizeof expected), 0);
  EXPECT_EQ(buffer[23], 0xAA);
  EXPECT_EQ(driver->GetDriverVersion(nullptr), -7);
  EXPECT_STREQ(driver->GetStatusText(), "");
  // The object is gone after this call and must not be used again. Unloading comes last because
  // the object's code lies in the plug-in.
  EXPECT_EQ(driver->Close(), 0); // closing a driver never opened deletes it
  EXPECT_EQ(dlclose(plugin), 0);
}

// The plug-in's table by slot number, through answers that tell the slots
// apart without a PLC.
TEST(PluginExports, SlotsAnswerAsTheirOperations) {
  void *plugin = dlopen(PLCLINK_PLUGIN_DIR "/prPlcLink.DLL", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(plugin, nullptr) << dlerror();
  auto create = reinterpret_cast<void *(*)()>(dlsym(plugin, "pr_CreateProtocol"));
  void *self = create();
  // The object's first word points to its table of functions. Calling through the raw slots, with
  // the object as explicit first argument, pins the binary layout: a virtual method inserted or
  // moved in the interface would shift the slots and change the answers below.
  void **table = *static_cast<void ***>(self);
  VarDescriptor lreal = Var(2, 8, 0);
  VarDescriptor bit = Var(2, 0, 0, 1);
  double values[2];
  char text[4] = "xyz";
  DriverConfig wrongId = hmi::DefaultDriverConfig();
  // The accepted id is 26, as the settings test shows, so 25 makes slot 0 answer -14 without
  // starting the engine.
  wrongId.SetU8(DriverConfig::kDriverId, 25);

  EXPECT_EQ(reinterpret_cast<std::int16_t (*)(void *, void *, std::uint32_t, std::uint32_t)>(
                table[0])(self, &wrongId, 0, 0),
            -14);
  // Calls that return a pack number are unsigned, so an error appears as its 16-bit pattern: -7 is
  // 65536 - 7 = 65529, or 0xFFF9.
  EXPECT_EQ(
      reinterpret_cast<std::uint16_t (*)(void *, void *, std::uint16_t, std::uint16_t, std::uint8_t,
                                         void *)>(table[4])(self, nullptr, 0, 1, 0, nullptr),
      0xFFF9);
  EXPECT_EQ(reinterpret_cast<std::int16_t (*)(void *, std::uint8_t, double *, std::uint16_t)>(
                table[5])(self, 1, nullptr, 1),
            -7);
  // No request has been started, so pack 1 has no error values to give and the answer is -129. The
  // null buffer in the call before is reported as -7 instead, which tells the two slots apart.
  EXPECT_EQ(reinterpret_cast<std::int16_t (*)(void *, std::uint8_t, double *, std::uint16_t)>(
                table[6])(self, 1, values, 1),
            -129);
  EXPECT_EQ(reinterpret_cast<std::int16_t (*)(void *, double, char *, std::uint16_t)>(table[7])(
                self, 3.0, text, 0),
            1);
  EXPECT_STREQ(text, "xyz"); // size 0 writes nothing
  EXPECT_EQ(reinterpret_cast<std::uint32_t (*)(void *, void *)>(table[8])(self, &lreal), 120u);
  // Slot 9 gives 64 for the LReal and 1 for the bit, while slot 8 gives 120 for the same LReal.
  EXPECT_EQ(reinterpret_cast<std::uint16_t (*)(void *, void *)>(table[9])(self, &lreal), 64);
  EXPECT_EQ(reinterpret_cast<std::uint16_t (*)(void *, void *)>(table[9])(self, &bit), 1);
  EXPECT_EQ(reinterpret_cast<std::uint16_t (*)(void *, double *, std::uint16_t, void *,
                                               std::uint16_t, std::uint8_t, void *)>(table[10])(
                self, values, 1, nullptr, 0, 0, nullptr),
            0xFFF9);
  // Slots 11 and 12 take the same arguments and differ in their answer for an unused pack: -129
  // from the result check, -9 from the status.
  EXPECT_EQ(reinterpret_cast<std::int16_t (*)(void *, std::uint8_t)>(table[11])(self, 9), -129);
  EXPECT_EQ(reinterpret_cast<std::int16_t (*)(void *, std::uint8_t)>(table[12])(self, 9), -9);
  EXPECT_STREQ(reinterpret_cast<char *(*)(void *)>(table[22])(self), "");
  // Slot 23 with flags 0 keeps the object; slot 1 deletes it.
  EXPECT_EQ(reinterpret_cast<void *(*)(void *, std::uint32_t)>(table[23])(self, 0), self);
  EXPECT_EQ(reinterpret_cast<std::int16_t (*)(void *)>(table[1])(self), 0);
  EXPECT_EQ(dlclose(plugin), 0);
}

// extVar.DLL lies beside the driver: the runtime loads it, and it finds the
// tag functions in the runtime's executable.
TEST_F(ProbeDriver, ExtensionsFindTheRuntimesTagFunctions) {
  ASSERT_EQ(runtime_.extensions().size(), 1u);
  auto index = reinterpret_cast<std::uint16_t (*)(const char *)>(
      dlsym(runtime_.extensions()[0], "ext_probe_index"));
  ASSERT_NE(index, nullptr);
  // The tags belong to the whole process, so they are cleared before the test, to start from a
  // known state, and again after it.
  hmi::ProcessTags().Clear();
  const std::uint16_t speed = hmi::ProcessTags().AddNumber("Speed", 3);
  // The call goes from the extension back into the executable. Getting the index that AddNumber
  // returned shows that both sides use the same table, not a copy each.
  EXPECT_EQ(index("Speed"), speed);
  EXPECT_EQ(index("Nothing"), kNoTag);
  hmi::ProcessTags().Clear();
}

// ------------------------------------------------------- open and close

TEST_F(ProbeDriver, WrongDriverIdStartsNothing) {
  // The counter runs on through the tests in one process, so it is compared with its value before
  // the call and not with a fixed number.
  const int starts = Probe<int (*)()>("probe_starts")();
  config_.SetU8(DriverConfig::kDriverId, 25);
  EXPECT_EQ(runtime_.Open(config_, 4, 1), -14);
  EXPECT_EQ(DriverThreads(), 0);
  EXPECT_EQ(Probe<int (*)()>("probe_starts")(), starts);
  // Close after a refused Open is allowed and also answers 0.
  EXPECT_EQ(runtime_.Close(), 0);
}

// The second case traces the conversions. An irq of 200 prints as the signed byte 200 - 256 = -56,
// node 130 as -126, and a rate of 125999 is cut to 125 k. In the first case DbgMode stands in the
// wrong section, so the serial line is printed and not the Ethernet one.
TEST_F(ProbeDriver, ConfigurationDump) {
  struct Case {
    const char *ini;
    std::vector<const char *> config;
    const char *dump;
  } cases[] = {
      {"[Other]\nDbgMode=ETH\n",
       {},
       "Area Ingressi (I)          : presente\n"
       "Area Uscite (Q)            : presente\n"
       "Area Memoria (M)           : presente\n"
       "Area Retain (P)            : presente\n"
       "Area Global Variables (GV) : presente\n"
       "COM Debug                  : COM1 38400-8-1-N\n"
       "HW Configuration           : IXXAT LPT0 IRQ = 5  Address = 0xDB000\n"
       "CAN Configuration          : Bauderate = 500 k  Device Adress = 1\n"
       "Operation Mode             : Normal\n\n"},
      {"[SoftPLC]\nDbgMode=ETH\nEthPort=1300\nBootProject=0\n",
       {"areaI=0", "areaQ=0", "areaM=0", "areaP=0", "areaGV=0", "can=2", "lpt=3", "irq=200",
        "address=0xD0000", "canbaud=125999", "node=130"},
       "Area Ingressi (I)          : non presente\n"
       "Area Uscite (Q)            : non presente\n"
       "Area Memoria (M)           : non presente\n"
       "Area Retain (P) non presente\n"
       "Area Global Variables (GV) : non presente\n"
       "Eth Debug                  : Port 1300\n"
       "HW Configuration           : QUORVALE LPT3 IRQ = -56  Address = 0xD0000\n"
       "CAN Configuration          : Bauderate = 125 k  Device Adress = -126\n"
       "Operation Mode             : Skip BootProject\n\n"},
  };
  for (const Case &c : cases) {
    WriteServiceIni(c.ini);
    config_ = hmi::DefaultDriverConfig();
    // Receives the reason when a field text is not accepted, so that the assertion can print it.
    std::string error;
    for (const char *field : c.config)
      ASSERT_TRUE(hmi::SetConfigField(config_, field, error)) << error;
    // The capture spans Open alone, since the dump is printed while Open runs. It ends before the
    // checks because the test framework reports failures on stdout too.
    testing::internal::CaptureStdout();
    const std::int16_t opened = runtime_.Open(config_, 0, 1);
    const std::string dump = testing::internal::GetCapturedStdout();
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(dump, c.dump);
    EXPECT_EQ(runtime_.Close(), 0);
  }
}

// Section and key names match in any case, but the value ETH does not: "eth" leaves the serial
// link on. Without EthPort the port is 1200. ComPort=259 is kept in one byte and becomes 259 - 256
// = 3. With Ethernet the COM fields stay as the config record has them, so ComPort=4 has no effect
// there.
TEST_F(ProbeDriver, SoftPlcSettingsReachTheStartUp) {
  struct Case {
    const char *ini;
    std::uint8_t ethernet;
    std::uint16_t ethPort;
    std::uint8_t comPort;
    std::uint32_t comSpeed;
    char parity;
    std::uint8_t stopBits;
    std::uint8_t bootProject;
  } cases[] = {
      // The config record asks for COM2 at 9600 E2; the serial link replaces it.
      {"", 0, 0, 1, 38400, 'N', 1, 1},
      {"[softplc]\r\ncomport=259\r\nComSpeed=115200\r\nBootProject=0\r\n", 0, 0, 3, 115200, 'N', 1,
       0},
      {"[SoftPLC]\nDbgMode=ETH\nEthPort=1300\nComPort=4\n", 1, 1300, 2, 9600, 'E', 2, 1},
      {"[SoftPLC]\nDbgMode=ETH\n", 1, 1200, 2, 9600, 'E', 2, 1},
      {"[SoftPLC]\nDbgMode=eth\nEthPort=70000\n", 0, 0, 1, 38400, 'N', 1, 1},
  };
  auto settings = Probe<void (*)(DriverSettings *)>("probe_settings");
  auto starts = Probe<int (*)()>("probe_starts");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ini);
    // Written before Open, since a start-up takes its settings from the file as it stands then.
    WriteServiceIni(c.ini);
    config_ = runtime_test::NoCanConfig();
    config_.SetU8(DriverConfig::kComPort, 2);
    config_.SetU32(DriverConfig::kComSpeed, 9600);
    config_.SetU8(DriverConfig::kParity, 'E');
    config_.SetU8(DriverConfig::kStopBits, 2);
    const int before = starts();
    Open();
    // The soft PLC starts on another thread and may do so after Open has returned. The settings
    // are fetched only once the start has been counted, or they could be those of the case before.
    ASSERT_TRUE(Eventually([&] { return starts() == before + 1; }));
    DriverSettings s;
    settings(&s);
    EXPECT_EQ(s.driverId, 26);
    EXPECT_EQ(s.ethernetLink, c.ethernet);
    // The port is compared only for an Ethernet link; the 0 in the serial rows is a filler and no
    // expected value.
    if (c.ethernet) {
      EXPECT_EQ(s.ethPort, c.ethPort);
    }
    EXPECT_EQ(s.comPort, c.comPort);
    EXPECT_EQ(s.comSpeed, c.comSpeed);
    EXPECT_EQ(s.parity, c.parity);
    EXPECT_EQ(s.stopBits, c.stopBits);
    EXPECT_EQ(s.bootProject, c.bootProject);
    EXPECT_EQ(s.boardAddress, 0xDB000u);
    EXPECT_EQ(runtime_.Close(), 0);
  }
}

TEST_F(ProbeDriver, ThreadsCarryTheirNamesAndCloseEndsThem) {
  Open();
  // Each thread names itself as it starts.
  EXPECT_TRUE(Eventually([] {
    // The names are read again at every try, and exactly one of each is wanted, so a thread
    // started twice fails as well.
    const auto names = ThreadNames();
    return std::count(names.begin(), names.end(), "Driver: Task TX") == 1 &&
           std::count(names.begin(), names.end(), "Driver: Task RX") == 1;
  }));
  // Taken before Close, so that the last check can ask for exactly one stop more.
  const int stops = Probe<int (*)()>("probe_stops")();
  EXPECT_EQ(runtime_.Close(), 0);
  // Close returns once both threads have ended; the host thread under each
  // leaves right after.
  EXPECT_TRUE(Eventually([] { return DriverThreads() == 0; }));
  EXPECT_EQ(Probe<int (*)()>("probe_stops")(), stops + 1);
}

// Open and Close leave nothing behind: threads, handles, memory (also what
// a refused Open allocated, lists, and the results of packs nobody fetched).
TEST_F(ProbeDriver, OpenCloseCyclesLeaveNothingBehind) {
  // One round of everything that allocates: a refused Open, a real one, a write, a list, a list
  // read and a full read of 120 values. None of the results is fetched, so Close itself has to
  // release them.
  auto cycle = [&] {
    DriverConfig wrong = config_;
    wrong.SetU8(DriverConfig::kDriverId, 25);
    ASSERT_EQ(runtime_.Open(wrong, 8, 0), -14);
    ASSERT_EQ(runtime_.Open(config_, 8, 0), 0);
    EXPECT_STREQ(driver()->GetStatusText(), "");
    VarDescriptor var = Var(2, 3, 0);
    double value = 5;
    driver()->StartWrite(&value, 1, &var, 0, 0, nullptr);
    VarListItem items[] = {{&var, 0, 0}, {&var, 4, 0}};
    ASSERT_EQ(driver()->DefineList(items, 2, 7), 0);
    driver()->StartListRead(7, nullptr);
    const std::uint16_t pack = driver()->StartRead(&var, 0, 120, 0, nullptr);
    // Waits for the pack queued last. Its values are then held by the driver at the moment of
    // Close, which is the case the memory check is after.
    ASSERT_TRUE(Eventually([&] { return driver()->GetRequestStatus(std::uint8_t(pack)) == 0; }));
    ASSERT_EQ(runtime_.Close(), 0);
    ASSERT_TRUE(Eventually([] { return DriverThreads() == 0; }));
  };
  // A first round runs before the baselines are taken, so that what is set up once per process
  // does not count as a leak.
  cycle();
  const std::size_t handles = host::HandleCount();
  const std::size_t bytes = AllocatedBytes();
  for (int i = 0; i < 10; ++i)
    cycle();
  // Handles must match exactly. Memory may also shrink, hence the comparison by at most.
  EXPECT_EQ(host::HandleCount(), handles);
  EXPECT_LE(AllocatedBytes(), bytes);
  // A refused Open frees what it allocated at once.
  DriverConfig wrong = config_;
  wrong.SetU8(DriverConfig::kDriverId, 25);
  // This refusal is repeated below with 1000 as second argument. Only the second one is measured,
  // because the first also pays for the new driver object.
  ASSERT_EQ(runtime_.Open(wrong, 0, 0), -14); // the runtime makes its next driver object
  const std::size_t beforeRefusal = AllocatedBytes();
  ASSERT_EQ(runtime_.Open(wrong, 1000, 0), -14);
  EXPECT_EQ(AllocatedBytes(), beforeRefusal);
}

TEST_F(ProbeDriver, CloseNeverWaitsForAPlcThatIsNotReady) {
  // Holds the PLC in the state "not ready", so the request below stays pending and Close meets a
  // driver that is still waiting.
  configure_(0, 1);
  Open();
  VarDescriptor var = Var(2, 1, 0);
  const std::uint16_t pack = driver()->StartRead(&var, 0, 1, 0, nullptr);
  // Gives the driver's threads time to pick up the request; -13 then shows that it is waiting and
  // has not failed.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(driver()->GetRequestStatus(std::uint8_t(pack)), -13);
  const int stops = Probe<int (*)()>("probe_stops")();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(runtime_.Close(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s); // a watchdog, not a timing goal
  // The soft PLC is stopped once even though it never became ready.
  EXPECT_EQ(Probe<int (*)()>("probe_stops")(), stops + 1);
  EXPECT_TRUE(Eventually([] { return DriverThreads() == 0; }));
}

TEST_F(ProbeDriver, SecondOpenStartsNothing) {
  auto starts = Probe<int (*)()>("probe_starts");
  const int before = starts();
  Open();
  ASSERT_TRUE(Eventually([&] { return starts() == before + 1; }));
  // Goes straight to the driver object that is already open. The answer is 0 as for a first open,
  // but no thread and no PLC start may follow.
  EXPECT_EQ(driver()->Open(&config_, 0, 0), 0);
  // That nothing happens can't be polled for, so the test waits a fixed time and then looks at the
  // counts.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(DriverThreads(), 2);
  EXPECT_EQ(starts(), before + 1);
  EXPECT_EQ(runtime_.Close(), 0);
}

TEST_F(ProbeDriver, CloseDeletesTheObjectItIsCalledOn) {
  auto create = reinterpret_cast<CreateProtocolFn>(dlsym(runtime_.plugin(), kCreateProtocolExport));
  auto current = Probe<ProtocolDriver *(*)()>("probe_driver_object");
  ProtocolDriver *older = create();
  ProtocolDriver *newer = create();
  // Creating a driver makes it the current object in place of the one before.
  ASSERT_EQ(current(), newer);
  // Closing an object that is no longer current deletes it and must leave the current one alone.
  // Clearing the pointer here would lose the newer driver.
  EXPECT_EQ(older->Close(), 0); // older is gone, newer stays the driver object
  EXPECT_EQ(current(), newer);
  EXPECT_EQ(newer->Open(&config_, 0, 0), 0);
  EXPECT_EQ(newer->Close(), 0);
  EXPECT_EQ(current(), nullptr);
  Open(); // a driver object made before still opens the engine again
  EXPECT_EQ(runtime_.Close(), 0);
}

// ------------------------------------------------------------- requests

TEST_F(ProbeDriver, PackNumbersCountFromOneAndWrap) {
  Open();
  VarDescriptor var = Var(2, 1, 0);
  // The number is eight bits wide inside a 16-bit answer: round 255 gives 255, round 256 gives 0
  // and round 257 gives 1 again. The 0 is a valid pack and no error.
  for (int i = 1; i <= 257; ++i) {
    const std::uint16_t pack = driver()->StartRead(&var, 0, 1, 0, nullptr);
    ASSERT_EQ(pack, i % 256) << i;
    ASSERT_TRUE(Eventually([&] { return driver()->GetRequestStatus(std::uint8_t(pack)) == 0; }));
    double value;
    // Fetching frees the pack, so its number is idle when the count comes round to it again.
    ASSERT_EQ(driver()->GetReadValues(std::uint8_t(pack), &value, 1), 1);
  }
  EXPECT_EQ(runtime_.Close(), 0);
}

TEST_F(ProbeDriver, RefusedStartsQueueNothing) {
  Open();
  VarDescriptor var = Var(2, 3, 0);
  double values[121] = {};
  EXPECT_EQ(driver()->StartRead(nullptr, 0, 1, 0, nullptr), 0xFFF9);
  // One value more than the limit of 120. The answer 0xFFEE is -18 in 16 bits, the code HMI.EXE
  // prints for the same mistake.
  EXPECT_EQ(driver()->StartRead(&var, 0, 121, 0, nullptr), 0xFFEE);
  EXPECT_EQ(driver()->StartWrite(values, 121, &var, 0, 0, nullptr), 0xFFEE);
  EXPECT_EQ(driver()->StartWrite(nullptr, 1, &var, 0, 0, nullptr), 0xFFF9);
  EXPECT_EQ(driver()->StartWrite(values, 1, nullptr, 0, 0, nullptr), 0xFFF9);
  // Shows two things: exactly 120 values are accepted, and the five refusals before used up no
  // pack number.
  EXPECT_EQ(driver()->StartRead(&var, 0, 120, 0, nullptr), 1); // nothing was queued before
  EXPECT_EQ(runtime_.Close(), 0);
}

// The completion call comes on the TX thread, which can fetch inside it.
TEST_F(ProbeDriver, RequestDoneArrivesOnTheTxThread) {
  Open();
  // Sets the first byte of Q to 42 behind the driver's back, so the value read can only have come
  // from PLC memory.
  Segment(1)[0] = 0x2A;
  const hmi::RequestResult result = runtime_.Read(Spec("Q:Byte:0:2"));
  EXPECT_EQ(result.code, 0);
  // Names the thread the call came on. A handler therefore runs beside the thread that started the
  // request and must guard what both use.
  EXPECT_EQ(result.notifiedOn, "Driver: Task TX");
  EXPECT_EQ(result.values, (std::vector<double>{42, 0}));
  EXPECT_EQ(driver()->GetRequestStatus(result.pack), -9); // fetched inside: idle
  EXPECT_EQ(runtime_.Close(), 0);
}

// Follows one pack from -13 while the PLC is not ready, to 0 when done, to -9 once its result has
// been taken.
TEST_F(ProbeDriver, StatusOfAWriteThroughItsLife) {
  configure_(0, 1);
  Open();
  VarDescriptor var = Var(2, 3, 6);
  double values[] = {-1, 7};
  const std::uint8_t pack = std::uint8_t(driver()->StartWrite(values, 2, &var, 1, 0, nullptr));
  // Changed while the request is still pending. If the driver kept the pointer, the bytes at 8 and
  // 9 would come out as 0.
  values[0] = 0; // the driver keeps its own copy
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(driver()->GetRequestStatus(pack), -13);
  Probe<void (*)(int)>("probe_set_ready")(1);
  ASSERT_TRUE(Eventually([&] { return driver()->GetRequestStatus(pack) == 0; }));
  // The offset counts elements: address 6 plus one word of 2 bytes is 8. The value -1 fills bytes
  // 8 and 9 with 0xFF, and 7 follows low byte first in byte 10.
  EXPECT_EQ(Segment(2)[8], 0xFF);
  EXPECT_EQ(Segment(2)[9], 0xFF);
  EXPECT_EQ(Segment(2)[10], 7);
  double out[2] = {5, 5};
  // A finished write has no values, so 0 are returned and the buffer keeps its 5. The call frees
  // the pack all the same.
  EXPECT_EQ(driver()->GetReadValues(pack, out, 2), 0);
  EXPECT_EQ(out[0], 5);
  EXPECT_EQ(driver()->GetRequestStatus(pack), -9);
  EXPECT_EQ(runtime_.Close(), 0);
}

TEST_F(ProbeDriver, FetchingValues) {
  Open();
  std::uint8_t *m = Segment(2);
  // Bytes from 200 up, to be read as Char, which is signed: 200 comes back as 200 - 256 = -56 and
  // 201 as -55.
  for (int i = 0; i < 5; ++i)
    m[i] = std::uint8_t(200 + i);
  VarDescriptor chars = Var(2, 2, 0);
  const std::uint8_t pack = std::uint8_t(driver()->StartRead(&chars, 0, 5, 0, nullptr));
  ASSERT_TRUE(Eventually([&] { return driver()->GetRequestStatus(pack) == 0; }));
  double out[3] = {0, 0, 99};
  // Asking for errors of a pack that succeeded is refused and does not free it; the fetch on the
  // next line still works.
  EXPECT_EQ(driver()->GetErrorValues(pack, out, 3), -129); // not in error: unchanged
  EXPECT_EQ(driver()->GetReadValues(pack, out, 2), 2);
  EXPECT_EQ(out[0], -56);
  EXPECT_EQ(out[1], -55);
  EXPECT_EQ(out[2], 99);
  // The fetch before took two of five values and freed the pack, so the other three are lost and
  // can't be fetched in a second call.
  EXPECT_EQ(driver()->GetReadValues(pack, out, 2), -129);

  // CheckResultValue: 0 for a non-zero value or a done write, -16 for 0.
  VarDescriptor byte = Var(2, 1, 10);
  struct Case {
    std::uint8_t memory;
    bool write;
    std::int16_t result;
  } cases[] = {{3, false, 0}, {0, false, -16}, {0, true, 0}};
  for (const Case &c : cases) {
    // Set straight in memory before each request. The write case starts from 0 as well, which
    // shows that a finished write counts as good whatever was there.
    m[10] = c.memory;
    double value = 9;
    const std::uint8_t p =
        std::uint8_t(c.write ? driver()->StartWrite(&value, 1, &byte, 0, 0, nullptr)
                             : driver()->StartRead(&byte, 0, 1, 0, nullptr));
    ASSERT_TRUE(Eventually([&] { return driver()->GetRequestStatus(p) == 0; }));
    EXPECT_EQ(driver()->CheckResultValue(p), c.result);
    // Checking a result frees its pack just as fetching does, so a second check finds nothing.
    EXPECT_EQ(driver()->CheckResultValue(p), -129);
  }
  EXPECT_EQ(runtime_.Close(), 0);
}

// Bits are numbered from 1 within a byte. "20.1@10" starts at the lowest bit of byte 20 and goes
// 10 bits on, which is the third bit of byte 21, mask 0x04. Bit number 0 does not exist and fails
// with -12.
TEST_F(ProbeDriver, BitRequests) {
  Open();
  std::uint8_t *m = Segment(2);
  m[21] = 0x04;
  const hmi::RequestResult read = runtime_.Read(Spec("M:Bit:20.1@10"));
  EXPECT_EQ(read.values, std::vector<double>{1});
  // Two bits from 30.2 on: the second bit is set and the third cleared, which leaves 0x02.
  EXPECT_EQ(runtime_.Write(WriteSpec("M:Bit:30.2=1,0")).code, 0);
  EXPECT_EQ(m[30], 0x02);
  // 256 has no bit set in its low byte and clears the bit, although the value itself is not zero.
  EXPECT_EQ(runtime_.Write(WriteSpec("M:Bit:30.2=256")).code, 0);
  EXPECT_EQ(m[30], 0x00);
  EXPECT_EQ(runtime_.Read(Spec("M:Bit:0.0")).code, -12);
  EXPECT_EQ(runtime_.Close(), 0);
}

TEST_F(ProbeDriver, FailedRequestReportsItsText) {
  Open();
  VarDescriptor var = Var(2, 3, 4095); // the word passes the end of M
  const std::uint8_t pack = std::uint8_t(driver()->StartRead(&var, 0, 1, 0, nullptr));
  ASSERT_TRUE(Eventually([&] { return driver()->GetRequestStatus(pack) == -12; }));
  double errors[4];
  // A failed request yields one value that stands for its text. Taking it frees the pack but not
  // the text, which is kept until GetErrorText asks for it.
  ASSERT_EQ(driver()->GetErrorValues(pack, errors, 4), 1);
  EXPECT_EQ(driver()->GetRequestStatus(pack), -9);
  char text[256];
  EXPECT_EQ(driver()->GetErrorText(errors[0], text, sizeof text), 1);
  EXPECT_STREQ(text, "Protocol error\n Area:M          Format:Word           Addr:4095 (0xFFF)\n");

  // The text's slot was released: the next error takes it again.
  VarDescriptor area5 = Var(5, 17, 16);
  const hmi::RequestResult again = [&] {
    // For an unknown area the driver also prints a line to stdout. The capture lies around the
    // whole read, as the line is printed while the request is handled.
    testing::internal::CaptureStdout();
    hmi::VarSpec spec;
    spec.var = area5;
    hmi::RequestResult r = runtime_.Read(spec);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "FormatRichiesta - Ricevuta per Area id 5 non valido\n");
    return r;
  }();
  EXPECT_EQ(again.code, -12);
  ASSERT_EQ(again.errorValues.size(), 1u);
  // The same value as the first error had, which shows that the slot is in use again and that old
  // values must not be kept after their text was read.
  EXPECT_EQ(again.errorValues[0], errors[0]);
  EXPECT_EQ(again.errorTexts[0],
            "Protocol error\n Area:??         Format:??             Addr:16 (0x10)\n");

  // A short buffer gets the start of the text, NUL-terminated.
  const std::uint8_t third = std::uint8_t(driver()->StartRead(&var, 0, 1, 0, nullptr));
  ASSERT_TRUE(Eventually([&] { return driver()->GetRequestStatus(third) == -12; }));
  ASSERT_EQ(driver()->GetErrorValues(third, errors, 4), 1);
  // Room for 9 characters: the eight of "Protocol" and the NUL.
  EXPECT_EQ(driver()->GetErrorText(errors[0], text, 9), 1);
  EXPECT_STREQ(text, "Protocol");
  EXPECT_EQ(runtime_.Close(), 0);
}

TEST_F(ProbeDriver, UnpublishedSegmentsFailEveryRequest) {
  // The PLC is ready but has no segments. Requests are then answered with -12 at once, unlike the
  // -13 of a PLC that is not ready yet.
  configure_(1, 0);
  Open();
  EXPECT_EQ(runtime_.Read(Spec("I:Byte:0")).code, -12);
  EXPECT_EQ(runtime_.Write(WriteSpec("Q:Byte:0=1")).code, -12);
  EXPECT_EQ(runtime_.Close(), 0);
}

TEST_F(ProbeDriver, PointerReadsStayInPlcMemory) {
  Open();
  std::uint8_t *gv = Segment(4);
  const float target = 2.5f;
  std::memcpy(gv + 100, &target, 4);
  // Three 32-bit pointers for M at 40, 44 and 48: one into GV, a null one, and one to a variable
  // of this test, which lies outside PLC memory.
  const std::uint32_t pointers[] = {std::uint32_t(reinterpret_cast<std::uintptr_t>(gv + 100)), 0,
                                    std::uint32_t(reinterpret_cast<std::uintptr_t>(&target))};
  std::memcpy(Segment(2) + 40, pointers, sizeof pointers);
  // The value comes from where the pointer leads, 2.5 in GV. The null pointer reads as 0 and does
  // not fail the request.
  EXPECT_EQ(runtime_.Read(Spec("M:ptrReal:40:2")).values, (std::vector<double>{2.5, 0}));
  // The address of the test's own variable is refused before it is followed, although it could be
  // read in this process.
  EXPECT_EQ(runtime_.Read(Spec("M:ptrReal:48")).code, -12);
  EXPECT_EQ(runtime_.Write(WriteSpec("M:ptrReal:40=1")).code, -12);
  // The refused write changed neither the target's pointer nor anything in its place: the four
  // pointer bytes are as before.
  EXPECT_EQ(std::memcmp(Segment(2) + 40, pointers, 4), 0);
  EXPECT_EQ(runtime_.Close(), 0);
}

// ------------------------------------------------------- the soft PLC

int ProcessThreads() {
  // Counts every thread of the process, the test's own and the host's included, so it is useful
  // only against a baseline taken the same way.
  return int(ThreadNames().size());
}

// The runtime library with prPlcLink.DLL itself: its soft PLC starts at Open
// and is gone after Close.
class PlcLinkDriver : public Folder {
protected:
  void SetUp() override {
    Folder::SetUp();
    std::string error;
    ASSERT_TRUE(runtime_.Load(PLCLINK_PLUGIN_DIR, error)) << error;
    config_ = runtime_test::NoCanConfig();
  }
  hmi::HmiDriver runtime_;
  DriverConfig config_{};
};

TEST_F(PlcLinkDriver, OpenCloseCyclesLeaveThreadsAndTickCallbacksAtTheirBaseline) {
  // The assertions in here leave the lambda and not the test; a failed round is reported and the
  // next one still runs.
  auto cycle = [&] {
    ASSERT_EQ(runtime_.Open(config_, 0, 0), 0);
    // The PLC is up once a request is served: without a program it has no
    // segments, so the request fails rather than timing out.
    EXPECT_EQ(runtime_.Read(Spec("M:Byte:3")).code, -12);
    EXPECT_TRUE(Eventually([] {
      const auto names = ThreadNames();
      // Both threads belong to the soft PLC and must exist once, also in later rounds, where one
      // left over from the round before would make it two.
      return std::count(names.begin(), names.end(), "Morvane loop") == 1 &&
             std::count(names.begin(), names.end(), "Task Motion") == 1;
    }));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(runtime_.Close(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s); // a watchdog, not a timing goal
  };
  // The host starts its own service threads on first use.
  cycle();
  const std::size_t tickCallbacks = host::CallbackCount(ETS_CB_TICK);
  // Without this wait a driver thread still on its way out would be counted into the baseline and
  // the final comparison could not be met.
  ASSERT_TRUE(Eventually([] { return DriverThreads() == 0; }));
  const int threads = ProcessThreads();
  for (int i = 0; i < 10; ++i)
    cycle();
  // Callbacks are compared at once, since Close must have removed them by the time it returns.
  // Threads are waited for, because they leave the system a moment later.
  EXPECT_EQ(host::CallbackCount(ETS_CB_TICK), tickCallbacks);
  EXPECT_TRUE(Eventually([&] { return ProcessThreads() == threads; })) << ProcessThreads();
}

// ------------------------------------------------------------ HMI.EXE

using ProcessResult = program_run::ProgramResult;

// HMI.EXE as its own process, on the test's drive, with the test build of
// the plug-in whose soft PLC loads a program that leaves its segments alone
// (until boot projects can be put on the drive).
class HmiExe : public Folder {
protected:
  // Starts HMI.EXE without waiting for it, for tests that watch or kill the process. The program
  // name chooses what the soft PLC runs and travels in the environment.
  static host::ChildProgram Start(std::vector<std::string> args, const std::string &folder,
                                  const std::string &program = "plc_empty") {
    // Put in front, so that a --config given by a test comes later and wins:
    // PrintsTheConfigurationAndWatches sets can=0 over this can=2.
    args.insert(args.begin(), {"--plugins", KERNEL_PLUGIN_DIR, "--config", "can=2"});
    host::ProgramStart start;
    start.program = HMI_EXE_PATH;
    start.arguments = args;
    start.folder = folder;
    start.environment = {"PANEL_MACHINE=" + folder + "/machine.ini",
                         "PLC_PROBE_PROGRAM=" + program};
    start.captureOutput = true;
    return host::ChildProgram::Start(start);
  }
  // For command lines that end by themselves. A --watch without --cycles has to go through Start
  // and be killed.
  ProcessResult Run(std::vector<std::string> args) {
    host::ChildProgram child = Start(args, folder_);
    return program_run::WaitToEnd(child);
  }
};

TEST_F(HmiExe, ReadsAndWritesThePlcSegments) {
  // The options work in the order given. Words 10 to 16 read as 0, 65535, 65534 and 0, since -2
  // was stored as 65534. Byte 12 is 0xFF and prints as -1 when read as Char.
  const ProcessResult r = Run({"--write", "Q:Byte:0=7", "--write", "M:Word:12=65535,-2", "--read",
                               "Q:Byte:0", "--read", "M:Word:10:4", "--write", "GV:LReal:8=0.1",
                               "--read", "GV:LReal:8", "--read", "M:Char:12"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "7\n0\n65535\n65534\n0\n0.1\n-1\n");
}

// The exit codes tell the stages apart: 1 for a request that failed, 2 for a command line that
// can't be read, 3 for a failed Open. The driver's own code is in the message.
TEST_F(HmiExe, FailuresExitWithTheDriversCode) {
  ProcessResult r = Run({"--read", "M:Byte:0:121"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("read M:Byte:0:121 failed (-18)"), std::string::npos) << r.err;
  r = Run({"--read", "Q:Byte:0", "--read", "Q:Word:4095"});
  EXPECT_EQ(r.exitCode, 1);
  // The first read was already printed when the second one failed, so output before a failure is
  // kept.
  EXPECT_EQ(r.out, "0\n");
  EXPECT_NE(r.err.find("failed (-12)\nProtocol error\n Area:Q          Format:Word           "
                       "Addr:4095 (0xFFF)\n"),
            std::string::npos)
      << r.err;
  r = Run({"--config", "id=25"});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_NE(r.err.find("Open failed (-14)"), std::string::npos) << r.err;
  EXPECT_EQ(Run({"--read", "X:Byte:0"}).exitCode, 2);
}

// With --keep-going a failed read is reported in every round and the rest
// go on; the run still ends as failed. A failed write ends it all the same.
TEST_F(HmiExe, KeepGoingReportsFailedReadsAndGoesOn) {
  const char kFailed[] = "HMI.EXE: read Q:Word:4095 failed (-12)\n";
  // Two cycles come on top of the first round, which makes three failures. The good value is
  // printed once, as it does not change between the rounds.
  ProcessResult r = Run({"--keep-going", "--read", "Q:Word:4095", "--read", "Q:Byte:0", "--watch",
                         "10", "--cycles", "2"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "0\n");
  std::size_t failures = 0;
  for (std::size_t at = r.err.find(kFailed); at != std::string::npos;
       at = r.err.find(kFailed, at + 1))
    ++failures;
  EXPECT_EQ(failures, 3u) << r.err;
  r = Run({"--keep-going", "--write", "Q:Word:4095=1", "--read", "Q:Byte:0"});
  EXPECT_EQ(r.exitCode, 1);
  // The write failed first, so the read behind it was not reached even with --keep-going.
  EXPECT_EQ(r.out, "");
}

// Words listed 14, 10, 12 are read as one block and come back as listed;
// CheckResultValue judges the first item listed.
TEST_F(HmiExe, ListsReadInTheOrderListed) {
  // The words at 10, 12 and 14 hold 1, 2 and 3, so the list gives 3, 1, 2. The first check sees 3
  // and answers 0; after word 14 is cleared it gives -16. List 2 starts one byte past 10 and reads
  // bytes 11 to 13 as 0, 2, 0.
  const ProcessResult r =
      Run({"--write", "M:Word:10=1,2,3", "--list", "1=M:Word:14,M:Word:10,M:Word:12", "--read-list",
           "1", "--check-list", "1", "--write", "M:Word:14=0", "--check-list", "1", "--list",
           "2=M:Byte:10@1:3", "--read-list", "2"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "3\n1\n2\n0\n-16\n0\n2\n0\n");
}

TEST_F(HmiExe, ListFailures) {
  // The words at 65530 to 65536 are one block, which runs past the end of M
  // (64 KB): one failure, named by the block's offset.
  ProcessResult r = Run({"--list", "3=M:Word:65534,M:Word:65530,M:Word:65532,M:Word:65536,M:Byte:0",
                         "--read-list", "3"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "HMI.EXE: read-list 3 failed (-12)\n"
                   "Protocol error\n Area:M          Format:Word           Addr:65530 (0xFFFA)\n");
  // An empty list can be defined; the error comes when it is read.
  r = Run({"--list", "4=", "--read-list", "4"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "HMI.EXE: read-list 4 failed (-6)\n");
  // The two items add up to 30000 + 2768 = 32768 values. This is refused at the definition, so the
  // message names the list and not the read.
  r = Run({"--list", "5=M:Byte:0:30000,M:Byte:0:2768", "--read-list", "5"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "HMI.EXE: list 5=M:Byte:0:30000,M:Byte:0:2768 failed (-5)\n");
  // List number 256 is turned down as a wrong command line with code 2, as is the incomplete
  // variable below it, and not as a failed request.
  EXPECT_EQ(Run({"--read-list", "256"}).exitCode, 2);
  EXPECT_EQ(Run({"--list", "1=M:Word"}).exitCode, 2);
}

TEST_F(HmiExe, PrintsTheConfigurationAndWatches) {
  // Three watch cycles print the value once, because it stays 0 and unchanged values are not
  // printed again.
  const ProcessResult r = Run({"--config", "can=0", "--print-config", "--read", "I:Byte:3",
                               "--watch", "10", "--cycles", "3"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Area Ingressi (I)          : presente\n"
                   "Area Uscite (Q)            : presente\n"
                   "Area Memoria (M)           : presente\n"
                   "Area Retain (P)            : presente\n"
                   "Area Global Variables (GV) : presente\n"
                   "COM Debug                  : COM1 38400-8-1-N\n"
                   "HW Configuration           : IXXAT LPT0 IRQ = 5  Address = 0xDB000\n"
                   "CAN Configuration          : Bauderate = 500 k  Device Adress = 1\n"
                   "Operation Mode             : Normal\n\n"
                   "0\n");
}

// Started without arguments, as the start program starts it, HMI.EXE takes
// its command line from HMI.ARG; a labelled read prints its values behind
// the label on one line.
TEST_F(HmiExe, WithoutArgumentsTakesItsCommandLineFromHmiArg) {
  // The file mixes both comment signs, several options on a line and runs of blanks, all of which
  // have to be read like one command line.
  std::ofstream(folder_ + "/HMI.ARG")
      << "# the demo's variables\n--plugins " << KERNEL_PLUGIN_DIR << " --config can=2\n"
      << "; a comment\n  --write M:Word:10=5,6   --read Pair=M:Word:10:2\n--read M:Word:12\n";
  // Built by hand, because the Start helper adds arguments and the file is read only when there
  // are none.
  host::ProgramStart start;
  start.program = HMI_EXE_PATH;
  start.folder = folder_;
  start.environment = {"PANEL_MACHINE=" + folder_ + "/machine.ini", "PLC_PROBE_PROGRAM=plc_empty"};
  start.captureOutput = true;
  host::ChildProgram child = host::ChildProgram::Start(start);
  ASSERT_TRUE(child.Started());
  EXPECT_TRUE(child.Wait(120000)); // a watchdog, not a timing goal
  // A child that was stopped or is still running has no exit code of its own; -1 stands in so that
  // the check fails with its error output.
  EXPECT_EQ(child.Exited() ? child.ExitCode() : -1, 0) << child.Errors();
  EXPECT_EQ(child.Output(), "Pair = 5 6\n6\n");
}

// Lines printed so far.
std::size_t Lines(host::ChildProgram &child) {
  const std::string &out = child.Output();
  // Counts line ends, so a line still being printed does not count yet.
  return std::size_t(std::count(out.begin(), out.end(), '\n'));
}

// The retain segment is saved after every PLC cycle into the non-volatile
// window, a file on the test's drive; the next start restores it. The
// program counts its cold starts in a retain variable (P:DWord:0) and its
// cycles since the start in MD8.
TEST_F(HmiExe, RetainDataSurviveAKilledProcess) {
  // Places the window's file in the test's folder. Both processes start there with the same
  // settings, so the second one finds what the first one saved.
  std::ofstream(folder_ + "/machine.ini") << "[Drives]\nC=.\n[NVRAM]\nFile=nvram.bin\n";
  {
    host::ChildProgram first =
        Start({"--read", "M:DWord:8", "--watch", "10"}, folder_, "plc_counter");
    ASSERT_TRUE(first.Started());
    // Four different cycle counts: the start was counted, and saved, two
    // cycles ago at least.
    const auto giveUp = std::chrono::steady_clock::now() + 60s; // a watchdog
    // Ends on the fourth line, on the child's death or at the time limit; the assertion behind the
    // loop tells the first from the others.
    while (Lines(first) < 4 && first.Running() && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(10ms);
    ASSERT_GE(Lines(first), 4u) << first.Output() << first.Errors();
    // Killed without a chance to shut down, so what the second start finds was saved during the
    // cycles and not at the end.
    first.Kill();
    // Guards the test itself: had the process ended on its own, it might have saved its data in an
    // orderly way.
    EXPECT_FALSE(first.Exited());
  }
  host::ChildProgram second =
      Start({"--read", "P:DWord:0", "--watch", "10"}, folder_, "plc_counter");
  ASSERT_TRUE(second.Started());
  // The first start left a count of 1 and this one adds its own. A lost segment would start over
  // and print 1.
  EXPECT_TRUE(second.WaitForOutput("2\n", 60000)) << second.Output() << second.Errors();
  second.Kill();
}

// One command line with what it must print. The output is compared whole, the error output only by
// a part.
struct ChannelCase {
  const char *name;
  std::vector<std::string> args;
  int exitCode;
  std::string out;
  std::string err; // a part of stderr
};

// Block-transfer channels end to end: PLC memory written through the driver,
// then read back through a channel and unpacked.
TEST_F(HmiExe, BlockChannels) {
  // Bits come out lowest first: 15 gives 1 1 1 1. The word 4660 is 0x1234, so its bytes are 52 and
  // 18, and the 255 behind them is a byte the transfer did not touch. 27 splits into the pairs 3,
  // 2, 1, 0. In the combined cases the second part starts at the first limit, so with limit 6 and
  // four bytes read, two untouched 255 lie between.
  const ChannelCase cases[] = {
      {"bits of Byte elements",
       {"--write", "M:Byte:0=165,15", "--block-read", "0,M:Byte:0,12,1", "--block-start", "0",
        "--block-poll", "0", "--block-data", "0,12,0"},
       0,
       "poll 0: 0\ndata 0 (12): 1 0 1 0 0 1 0 1 1 1 1 1\n",
       ""},
      {"raw bytes",
       {"--write", "M:Word:0=4660", "--block-read", "0,M:Word:0,2,5", "--block-start", "0",
        "--block-poll", "0", "--block-data", "0,3,0"},
       0,
       "poll 0: 0\ndata 0 (2): 52 18 255\n",
       ""},
      {"bit pairs",
       {"--write", "M:Byte:0=27", "--block-read", "0,M:Byte:0,4,4", "--block-start", "0",
        "--block-poll", "0", "--block-data", "0,4,0"},
       0,
       "poll 0: 0\ndata 0 (4): 3 2 1 0\n",
       ""},
      {"combined, second part at buffer + firstLimit",
       {"--write", "M:Byte:0=1,2,3,4,5,6", "--block-read", "0,M:Byte:0,4,5", "--block-write",
        "0,M:Byte:4,16", "--block-start", "0", "--block-poll", "0", "--block-data", "0,6,16"},
       0,
       "poll 0: 0\ndata 0 (20): 1 2 3 4 255 255 1 0 1 0 0 0 0 0 0 1 1 0 0 0 0 0\n",
       ""},
      {"combined, second block first in memory",
       {"--write", "M:Byte:0=1,2,3,4,5,6", "--block-read", "0,M:Byte:4,2,5", "--block-write",
        "0,M:Byte:2,16", "--block-start", "0", "--block-poll", "0", "--block-data", "0,2,16"},
       0,
       "poll 0: 0\ndata 0 (18): 5 6 1 1 0 0 0 0 0 0 0 0 1 0 0 0 0 0\n",
       ""},
      {"second block right behind the first",
       {"--write", "Q:Byte:0=9", "--write", "M:Byte:0=6", "--block-read", "1,M:Byte:0,3,1",
        "--block-write", "1,Q:Byte:0,4", "--channels", "2", "--block-start", "1", "--block-poll",
        "1", "--block-data", "1,3,5"},
       0,
       "poll 1: 0\ndata 1 (8): 0 1 1 1 0 0 1 0\n",
       ""},
      {"failure",
       {"--block-read", "0,M:Byte:1000000,8,1", "--block-start", "0", "--block-poll", "0",
        "--block-result", "0"},
       0,
       "poll 0: -12\nresult 0: 1\n",
       "Protocol error\n Area:M          Format:Byte           Addr:1000000 (0xF4240)\n"},
      {"channel beyond those asked for",
       {"--block-read", "0,M:Byte:0,8,1", "--block-start", "1"},
       1,
       "",
       "block-start 1 failed (-17)"},
  };
  for (const ChannelCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Comes before the case's own arguments, so the case that needs channel 1 can raise the number
    // to 2. With one channel only channel 0 exists, and starting channel 1 fails with -17.
    std::vector<std::string> args = {"--channels", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult r = Run(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

} // namespace
