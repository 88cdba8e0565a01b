/*
 * Holds the settings record with the retain buffer it points to, and the last error as a kept id
 * and text plus a record built from them. TargetSettingsDefaults frees the old buffer before it
 * makes a new one. PlcSetLastError stores id and text, then has PlcLastErrorWrite copy them to the
 * record with the current time.
 */
#include "plclink/kernel/target_settings.h"

#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>

#include "host/kernel/memory_check.h"
#include "plclink/kernel/plc_services.h"

namespace {

TargetSettings settings;
std::unique_ptr<std::uint8_t[]> retainBuffer;
host::MemoryRegionEntry retainRegion;

LastErrorRecord lastError;
std::uint32_t lastErrorId;
char lastErrorText[80];

std::uint8_t *Put16(std::uint8_t *out, std::uint16_t v) {
  out[0] = std::uint8_t(v);
  out[1] = std::uint8_t(v >> 8);
  return out + 2;
}

std::uint8_t *Put32(std::uint8_t *out, std::uint32_t v) {
  return Put16(Put16(out, std::uint16_t(v)), std::uint16_t(v >> 16));
}

} // namespace

bool TargetSettingsDefaults(TargetSettings *s) {
  TargetRetainBufferFree();
  retainBuffer.reset(new (std::nothrow) std::uint8_t[kDefaultRetainSize]());
  s->retainBuffer = PlcAddress(retainBuffer.get());
  s->retainSize = kDefaultRetainSize;
  s->reserved0 = 0;
  s->retainMode = 2;
  std::memset(s->reserved1, 0, sizeof s->reserved1);
  std::memset(s->reserved2, 0, sizeof s->reserved2);
  s->reserved3 = 3;
  s->reserved4[0] = s->reserved4[1] = 0;
  s->inputSize = 4096;
  s->outputSize = 4096;
  s->markerSize = 0x10000;
  s->codeSize = kDefaultMemorySize;
  s->dataSize = kDefaultMemorySize;
  s->mayGrow = 1;
  std::memset(s->reserved5, 0, sizeof s->reserved5);
  // Freeing left the region entry empty, and it stays so when the allocation failed.
  if (retainBuffer)
    retainRegion = host::MemoryRegionEntry(s->retainBuffer, kDefaultRetainSize, true);
  return true;
}

TargetSettings &TargetSettingsGet() {
  return settings;
}

void TargetRetainBufferFree() {
  // Only an address that is still this buffer's is cleared; one put there by other code stays.
  if (settings.retainBuffer == PlcAddress(retainBuffer.get())) {
    settings.retainBuffer = 0;
    settings.retainSize = 0;
  }
  retainRegion = host::MemoryRegionEntry();
  retainBuffer.reset();
}

// Writes 55 bytes, the 67 of the record less the 4-byte buffer address and the 8 bytes of
// reserved2; out must have room for them.
std::size_t TargetSettingsLoginWrite(const TargetSettings &s, std::uint8_t *out) {
  std::uint8_t *p = Put32(out, s.retainSize);
  p = Put32(p, s.reserved0);
  p = Put16(p, s.retainMode);
  // The record is packed: its words are read one by one, never bound to a
  // reference that could be misaligned.
  for (std::size_t i = 0; i < sizeof s.reserved1 / sizeof s.reserved1[0]; ++i)
    p = Put32(p, s.reserved1[i]);
  p = Put16(p, s.reserved3);
  *p++ = s.reserved4[0];
  *p++ = s.reserved4[1];
  for (std::uint32_t v : {s.inputSize, s.outputSize, s.markerSize, s.codeSize, s.dataSize})
    p = Put32(p, v);
  *p++ = s.mayGrow;
  std::memcpy(p, s.reserved5, sizeof s.reserved5);
  p += sizeof s.reserved5;
  return std::size_t(p - out);
}

void PlcSetLastError(std::uint32_t id, const char *text) {
  lastErrorId = id;
  // Copied up to its end, never past it: the text may be shorter than the
  // buffer.
  const std::size_t n = text ? strnlen(text, sizeof lastErrorText - 1) : 0;
  std::memcpy(lastErrorText, text ? text : "", n);
  // n is at most 79, so at least one NUL is written and no tail of a longer earlier text remains.
  std::memset(lastErrorText + n, 0, sizeof lastErrorText - n);
  PlcLastErrorWrite();
}

void PlcLastErrorWrite() {
  lastError.id = lastErrorId;
  lastError.time = GetTime();
  lastError.parameter = 0;
  std::memcpy(lastError.text, lastErrorText, sizeof lastError.text);
}

void PlcGetLastError(std::uint32_t *id, char **text) {
  *id = lastErrorId;
  // Hands out the kept buffer itself, so the next PlcSetLastError changes what the caller sees.
  if (text)
    *text = lastErrorText;
}

LastErrorRecord *PlcLastErrorRecord() {
  return &lastError;
}

void PlcLastErrorClear() {
  std::memset(&lastError, 0, sizeof lastError);
  std::memset(lastErrorText, 0, sizeof lastErrorText);
  // Without this a later PlcLastErrorWrite would bring the old id back.
  lastErrorId = 0;
}

bool TargetCodeMayGrow() {
  return TargetSettingsGet().mayGrow != 0;
}
