/*
 * Collects the machine's state as plain text. SystemReport joins the parts in display order:
 * target, HMI version, drivers, network, serial port, services and touch screen. The helpers read
 * INI files, the TCP stack, the touch driver or driver libraries, and a missing item yields a
 * short note, an empty value or nothing. Serial ports depend on a table that InitPortConfig must
 * fill before GetPortNum searches it.
 */
#include "setup/pages/system_report.h"

#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "host/hmi/hmi_abi.h"
#include "host/kernel/kernel.h"
#include "host/kernel/library.h"
#include "host/kernel/profile.h"
#include "host/kernel/win32_files.h"
#include "host/net/tcp_stack.h"
#include "setup/drivers/touch.h"
#include "setup/launcher/eth_config.h"
#include "setup/launcher/ppp_config.h"
#include "setup/launcher/tcp_config.h"

namespace {

constexpr int kMaxPorts = 4;
// Entry n - 1 is the I/O address of COMn, or 0 when its setting is absent or unreadable.
int gPorts[kMaxPorts];
int gPortCount = 0;

// Every program file section is read whole; none of ours comes near this.
constexpr DWORD kMaxSectionBytes = 1u << 20;

// Owns the handle, so each early return in GetVersion closes the file; a copy would close it
// twice.
class File {
public:
  explicit File(const char *path)
      : handle_(CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  ~File() {
    if (Open())
      CloseHandle(handle_);
  }
  File(const File &) = delete;
  File &operator=(const File &) = delete;

  bool Open() const { return handle_ != INVALID_HANDLE_VALUE; }
  DWORD Size() const { return GetFileSize(handle_, nullptr); }
  bool Seek(DWORD offset) const {
    return offset <= Size() &&
           SetFilePointer(handle_, static_cast<LONG>(offset), nullptr, FILE_BEGIN) == offset;
  }
  bool Read(void *buffer, DWORD size) const {
    DWORD got = 0;
    // A short read counts as a failure, so callers do not parse bytes that were not read.
    return ReadFile(handle_, buffer, size, &got, nullptr) && got == size;
  }

private:
  HANDLE handle_;
};

std::uint32_t U32(const std::uint8_t *p) {
  // Reads little-endian at any alignment. Only the top byte needs the cast: as an int, 0x80 << 24
  // would overflow.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t U16(const std::uint8_t *p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

bool StartsNoCase(const char *text, const char *prefix) {
  // A text shorter than the prefix fails at its terminator, so nothing past it is read.
  for (; *prefix; ++text, ++prefix)
    if (std::tolower(static_cast<unsigned char>(*text)) !=
        std::tolower(static_cast<unsigned char>(*prefix)))
      return false;
  return true;
}

const char *SkipBlanks(const char *p) {
  while (*p == ' ' || *p == '\t')
    ++p;
  return p;
}

// The [Quorvale] Version value in the section text.
bool FindVersion(const std::string &text, std::string &version) {
  bool inSection = false;
  std::size_t start = 0;
  // An empty last line still gets its turn; start then becomes size + 1 and ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    const std::string line = text.substr(start, end - start);
    const char *p = SkipBlanks(line.c_str());
    if (!inSection) {
      inSection = StartsNoCase(p, "[Quorvale]");
    } else if (StartsNoCase(p, "Version")) {
      // For "Version = 2.28" with a carriage return, 7 characters skip the key, the loop skips the
      // blanks and the equals sign, and the trailing return is cut, leaving 2.28.
      p += 7;
      while (*p == ' ' || *p == '\t' || *p == '=')
        ++p;
      version = p;
      while (!version.empty() && (version.back() == '\r' || version.back() == '\n'))
        version.pop_back();
      return true;
    }
    start = end + 1;
  }
  return false;
}

std::string Format(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char *format, ...) {
  char line[200];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  return line;
}

std::string Dotted(DWORD address) {
  // Takes the bytes as they lie in memory, so the address must be in network byte order.
  const auto *b = reinterpret_cast<const std::uint8_t *>(&address);
  return Format("%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
}

bool AddressShown(DWORD address) {
  return address != 0 && address != 0xFFFFFFFFu;
}

std::string DriverVersions() {
  std::string lines;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA("pr*.DLL", &found);
  if (search == INVALID_HANDLE_VALUE)
    return lines;
  do {
    HMODULE module = LoadLibraryA(found.cFileName);
    if (!module)
      continue;
    using VersionCall = void (*)(DriverVersionRecord *);
    auto call = reinterpret_cast<VersionCall>(GetProcAddress(module, "pr_DriverVersion"));
    if (!call)
      continue;
    // Zeroed first, so fields a driver leaves alone print as 0. The name may fill its array
    // without a terminator, hence strnlen. The numbers 2, 5 and 17 print as Rel. 02.05.017.
    DriverVersionRecord record{};
    call(&record);
    const std::string name(record.name, strnlen(record.name, sizeof record.name));
    lines += name + Format(" Rel. %02d.%02d.%03d\n", record.major, record.minor, record.build);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return lines;
}

// The stack's configuration record of a device; false when there is none.
bool DeviceRecord(const char *name, EtsTCPDeviceCfg &record) {
  const DEVHANDLE device = EtsTCPGetDeviceHandle(name);
  return device && EtsTCPGetDeviceCfg(device, &record);
}

std::string EthernetLines() {
  std::string lines = "\nEthernet:\n";
  EtsTCPDeviceCfg record{};
  if (!DeviceRecord("ether0", record))
    return lines + "  Not present\n";
  lines += Format("  Driver: %s\n", GetEthDriverString(GetEthDriverType()));
  if (AddressShown(record.IpAddress))
    lines += Format("  IP Address: %s\n", Dotted(record.IpAddress).c_str());
  lines += Format("  Status: %s\n", IsDeviceUp("ether0") ? "ONLINE" : "OFFLINE");
  return lines;
}

std::string SerialLines() {
  const _tagPPPConfig &config = *PPPGetConfig();
  // Must run before GetPortNum below, which searches the table filled here.
  InitPortConfig();
  if (!config.ppp) {
    std::string lines = "\nSerial (Direct):\n";
    if (config.port > 0)
      return lines +
             Format("  Port: COM%d\n  Baud Rate: %d\n", config.port, static_cast<int>(config.baud));
    return lines + "  Port: undefined\n";
  }
  std::string lines = config.modem ? "\nModem (PPP):\n" : "\nSerial (PPP):\n";
  EtsTCPDeviceCfg record{};
  if (!DeviceRecord("ppp0", record))
    return lines + "  Not present\n";
  const DWORD value = record.IoBase;
  // IoBase is taken as a port number up to 10 and as an I/O address above: 2 is COM2 directly,
  // while 0x2F8 is COM2 only if the table lists it second. 0 and unlisted addresses end as
  // undefined.
  const int port = value <= 10 ? static_cast<int>(value) : GetPortNum(static_cast<int>(value));
  lines += port > 0 ? Format("  Port: COM%d\n", port) : std::string("  Port: undefined\n");
  if (AddressShown(record.IpAddress) && Dotted(record.IpAddress) != "192.168.1.2")
    lines += Format("  IP Address: %s\n", Dotted(record.IpAddress).c_str());
  lines += Format("  Status: %s\n", IsDeviceUp("ppp0") ? "ONLINE" : "OFFLINE");
  return lines;
}

std::string ServiceLines() {
  static const char *const kServices[][2] = {
      {"FTP", "FtpServer"}, {"SMS", "SMS"}, {"EMail", "Email"}, {"WebServer", "WebServer"}};
  std::string lines = "\nServices:\n";
  for (const auto &service : kServices) {
    // A missing file or entry gives the default 0 and so DISABLED.
    const bool on = GetPrivateProfileIntA(service[1], "Active", 0, ".\\SERVICE.INI") != 0;
    lines += Format("  %s: %s\n", service[0], on ? "ENABLED" : "DISABLED");
  }
  return lines;
}

std::string TouchLines() {
  static const char *const kTypes[] = {"  none", "  EloTouch", "  TurboTouch", "  3M Touch"};
  const int type = ts_GetType();
  const int mode = ts_GetMode();
  std::string lines = "\nTouch Screen:\n";
  // Types outside 1 to 3 fall back to entry 0, which keeps the index inside the table.
  lines += kTypes[type >= 1 && type <= 3 ? type : 0];
  lines += mode == 1 ? " (Stream Mode)\n" : mode == 2 ? " (Point Mode)\n" : "\n";
  return lines;
}

} // namespace

// Walks the program file by the PE layout: the DOS header, the PE headers it points to, then the
// section table, until the section with the INI text is found. After the argument check, each
// failure leaves an empty string in buffer.
bool GetVersion(const char *path, char *buffer, int length) {
  if (!buffer || length <= 0)
    return false;
  buffer[0] = '\0';
  File file(path);
  if (!file.Open())
    return false;
  std::uint8_t dos[64];
  // Holds 4 bytes of signature, 20 of file header and 224 of 32-bit optional header. The section
  // table follows directly, so the loop reads it without another seek.
  std::uint8_t headers[248];
  if (!file.Read(dos, sizeof dos) || !file.Seek(U32(dos + 0x3C)) ||
      !file.Read(headers, sizeof headers))
    return false;
  const unsigned sections = U16(headers + 6);
  for (unsigned i = 0; i < sections; ++i) {
    std::uint8_t section[40];
    if (!file.Read(section, sizeof section))
      return false;
    // The name field has 8 bytes and RTOS.INI fills them all, so there may be no terminator; the
    // comparison stops with the prefix.
    const char *name = reinterpret_cast<const char *>(section);
    if (!StartsNoCase(name, "RTOS.INI") && !StartsNoCase(name, "RTOSINI"))
      continue;
    const DWORD rawSize = U32(section + 16), rawPointer = U32(section + 20);
    // Subtracting instead of adding avoids wrap-around: offset 0xFFFFFF00 plus size 0x200 would
    // come out as 0x100 and pass. rawSize is compared with the file size first, so the difference
    // cannot go below 0.
    if (rawPointer == 0 || rawSize == 0 || rawSize > kMaxSectionBytes || rawSize > file.Size() ||
        rawPointer > file.Size() - rawSize || !file.Seek(rawPointer))
      return false;
    std::vector<char> raw(rawSize);
    if (!file.Read(raw.data(), rawSize))
      return false;
    std::string version;
    if (!FindVersion(std::string(raw.data(), strnlen(raw.data(), raw.size())), version))
      return false;
    std::snprintf(buffer, static_cast<size_t>(length), "%s", version.c_str());
    return true;
  }
  return false;
}

void InitPortConfig() {
  std::memset(gPorts, 0, sizeof gPorts);
  const int ports = static_cast<int>(GetPrivateProfileIntA("Serial.UART", "Ports", 0, "RTOS.INI"));
  // Kept within 0..4 to fit gPorts: a setting of 6 reads 4 ports.
  gPortCount = ports < 0 ? 0 : ports > kMaxPorts ? kMaxPorts : ports;
  for (int n = 1; n <= gPortCount; ++n) {
    char section[24], value[100];
    std::snprintf(section, sizeof section, "Serial.COM%d", n);
    GetPrivateProfileStringA(section, "IO", "", value, sizeof value, "RTOS.INI");
    unsigned io = 0;
    // The address is hexadecimal, with or without 0x: 3F8 gives 1016.
    if (std::sscanf(value, "%X", &io) == 1)
      gPorts[n - 1] = static_cast<int>(io);
  }
}

int GetPortNum(int io) {
  for (int i = 0; i < gPortCount; ++i)
    if (gPorts[i] == io)
      return i + 1;
  return -1;
}

// The parts end their lines with a newline, on which SystemPage splits the text.
std::string SystemReport() {
  char target[40];
  GetPrivateProfileStringA("Quorvale", "Target", "", target, sizeof target, "RTOS.INI");
  std::string report = Format("Target: %s\n\n", target);
  char version[20];
  report += GetVersion(".\\HMI.EXE", version, sizeof version)
                ? Format("HMI - Version %s\n", version)
                : std::string("HMI - not found\n");
  report += DriverVersions();
  report += EthernetLines();
  report += SerialLines();
  report += ServiceLines();
  report += TouchLines();
  return report;
}
