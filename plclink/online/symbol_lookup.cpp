// Service 83: the addresses of named variables from the symbol table.
#include <cstring>

#include "plclink/kernel/plc_program.h"
#include "plclink/online/links/online_buffers.h"
#include "plclink/online/online_services.h"
#include "plclink/online/symbols/symbol_table.h"
#include "plclink/online/wire_bytes.h"

namespace {

constexpr std::uint32_t kRequestHead = 2;
constexpr std::uint32_t kAnswerHead = 6;
constexpr std::uint32_t kAddressSize = 10;

void PutAddress(std::uint8_t *out, const SymbolRecord *record) {
  WirePut16(out, record ? record->segment : 0xFFFF);
  WirePut32(out + 2, record ? record->offset : 0xFFFFFFFF);
  WirePut32(out + 6, record ? record->size : 0xFFFFFFFF);
}

} // namespace

std::uint32_t SvcSymbolLookup(std::uint32_t length) {
  // A table of another program (after an online change or a reset, until
  // the new file is loaded) would answer stale addresses.
  std::uint32_t tableId = 0;
  const std::uint32_t programId = PlcGetProjectId();
  if (!SymbolTableProjectId(&tableId) || tableId != programId)
    return AnswerStatus(kStatusNotDefined);
  WirePut16(AnswerBuffer, kStatusOk);
  WirePut32(AnswerBuffer + 2, programId);
  const std::uint32_t count = length >= kRequestHead ? RequestBuffer[1] : 0;
  std::uint32_t at = kRequestHead;
  std::uint8_t *out = AnswerBuffer + kAnswerHead;
  for (std::uint32_t i = 0; i < count; ++i, out += kAddressSize) {
    const char *name = reinterpret_cast<const char *>(RequestBuffer + at);
    // A name that does not end inside the request is none, nor are those
    // behind it.
    const void *end = at < length ? std::memchr(name, 0, length - at) : nullptr;
    PutAddress(out, end ? SymbolFind(name) : nullptr);
    if (end)
      at += std::uint32_t(static_cast<const char *>(end) - name) + 1;
    else
      at = length;
  }
  return kAnswerHead + kAddressSize * count;
}
