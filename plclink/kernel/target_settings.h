#pragma once
// Target-wide records of the PLC kernel: the target's limits
// (TargetSettings, sent to the programming system at login), the last
// runtime error and the operating-system texts of the login answer.

#include <cstddef>
#include <cstdint>

struct __attribute__((packed)) TargetSettings {
  std::uint32_t retainBuffer; // address of the retain segment's buffer
  std::uint32_t retainSize;
  std::uint32_t reserved0;
  std::uint16_t retainMode;
  std::uint32_t reserved1[4];
  std::uint8_t reserved2[8]; // never sent
  std::uint16_t reserved3;
  std::uint8_t reserved4[2];
  std::uint32_t inputSize;
  std::uint32_t outputSize;
  std::uint32_t markerSize;
  std::uint32_t codeSize;
  std::uint32_t dataSize;
  std::uint8_t mayGrow; // the code memories may be enlarged for a larger program
  std::uint8_t reserved5[4];
};
static_assert(sizeof(TargetSettings) == 67);
static_assert(offsetof(TargetSettings, retainMode) == 12);
static_assert(offsetof(TargetSettings, reserved2) == 30);
static_assert(offsetof(TargetSettings, reserved3) == 38);
static_assert(offsetof(TargetSettings, inputSize) == 42);
static_assert(offsetof(TargetSettings, dataSize) == 58);
static_assert(offsetof(TargetSettings, mayGrow) == 62);

constexpr std::uint32_t kDefaultRetainSize = 0x7FF0;
constexpr std::uint32_t kDefaultMemorySize = 0x100000;

// Bytes of the login answer's copy of the settings.
constexpr std::size_t kTargetSettingsLoginBytes = 55;

// Fills the record with this target's defaults and a new retain buffer of
// the default size (zeroed; the one made before is freed). Returns true.
bool TargetSettingsDefaults(TargetSettings *settings);
TargetSettings &TargetSettingsGet();
// Writes the fields the login answer carries (from the retain size on,
// without the 8 reserved bytes), little-endian; returns their byte count.
std::size_t TargetSettingsLoginWrite(const TargetSettings &settings, std::uint8_t *out);
// Frees the retain buffer and clears its address and size in the record.
void TargetRetainBufferFree();

struct __attribute__((packed)) LastErrorRecord {
  std::uint32_t id;
  std::uint32_t time; // GetTime when it was set
  std::uint32_t parameter;
  char text[80];
};
static_assert(sizeof(LastErrorRecord) == 92);
static_assert(offsetof(LastErrorRecord, text) == 12);

constexpr std::uint32_t kErrorOnlineChangeTooBig = 1000;
constexpr const char *kTextOnlineChangeTooBig = "Online change failed: Program too big";

// Keeps the id and up to 79 characters of the text (empty for null) and
// fills the record.
void PlcSetLastError(std::uint32_t id, const char *text);
void PlcLastErrorWrite();
void PlcGetLastError(std::uint32_t *id, char **text);
LastErrorRecord *PlcLastErrorRecord();
// Clears the record and the kept text (kernel start).
void PlcLastErrorClear();

const char *TargetOsName();
const char *TargetOsVersion();

// The target part of the PLC browser: three test commands.
std::uint32_t BrowserUserCommand(const char *commandLine, char *answer, std::uint32_t,
                                 std::uint32_t callNumber, std::uint8_t *handled);
// Copies help line `index`; true while more lines follow. An index past the
// table copies nothing.
bool BrowserUserHelp(char *out, std::uint16_t index);

// The may-grow flag: the code memories may be enlarged for a larger program.
bool TargetCodeMayGrow();
