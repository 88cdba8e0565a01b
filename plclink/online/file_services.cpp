// The file services: whole files written and read in pieces through a
// transfer file (47 to 50), and a file's size, byte sum and times (52).
#include <cstdio>
#include <cstring>

#include "host/kernel/dos_path.h"
#include "plclink/libs/file_layer.h"
#include "plclink/online/link_kernel.h"
#include "plclink/online/links/online_buffers.h"
#include "plclink/online/online_peers.h"
#include "plclink/online/online_services.h"
#include "plclink/online/wire_bytes.h"

namespace {

constexpr std::uint32_t kReadPiece = 1024;
constexpr std::uint32_t kWriteHead = 6;    // code, more, u16 data length, u16 name length
constexpr std::uint32_t kContinueHead = 4; // code, more, u16 data length
constexpr std::uint32_t kNameAt = 4;       // of services 49 and 52
constexpr std::uint32_t kInfoSize = 22;
constexpr const char *kBootProgram = ".\\DEFAULT.PRG";
constexpr const char *kBootChecksum = ".\\DEFAULT.CHK";

// Each link has a transfer file of its own: programming systems on both
// links at once never write into or read from each other's file.
struct LinkTransfer {
  std::uint32_t file;
  // The name of the file being written, for the failure message of 48.
  char name[host::dos::kMaxPath];
};
LinkTransfer Transfers[2];

LinkTransfer &TransferOf(OnlineLink link) {
  return Transfers[link == kLinkB ? 1 : 0];
}

// The transfer of the link whose request is served.
LinkTransfer &Transfer() {
  return TransferOf(OnlineRequestLink);
}

void FileMessage(const char *what, const char *name) {
  char line[host::dos::kMaxPath + 40];
  std::snprintf(line, sizeof line, "%s \"%.*s\"\n", what, int(host::dos::kMaxPath), name);
  ConsolePrint(line);
}

// The NUL-terminated name at `at` of the request, or null when the request
// ends before its NUL.
const char *RequestName(std::uint32_t at, std::uint32_t end) {
  if (at >= end || !std::memchr(RequestBuffer + at, 0, end - at))
    return nullptr;
  return reinterpret_cast<const char *>(RequestBuffer + at);
}

bool SameName(const std::string &a, const std::string &b) {
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// Whether the name is the boot project of the working folder, however it
// is written ("default.prg", ".\DEFAULT.PRG", "C:\DEFAULT.PRG" ...).
bool IsBootProgram(const char *name) {
  host::dos::HostPath given, boot;
  return host::dos::Resolve(name, given) == ERROR_SUCCESS &&
         host::dos::Resolve(kBootProgram, boot) == ERROR_SUCCESS &&
         SameName(given.Dos(), boot.Dos());
}

// Writes the data to the transfer file; a short write closes it.
bool WritePiece(const std::uint8_t *data, std::uint32_t length) {
  LinkTransfer &t = Transfer();
  if (length > 0 && FileWrite(t.file, data, length) != length) {
    FileMessage("Cannot write file:", t.name);
    TransferFileClose(OnlineRequestLink);
    return false;
  }
  return true;
}

// The next piece of the transfer file: u16 status 0, u16 more, u16 count,
// the bytes. A piece shorter than 1024 bytes closes the file.
std::uint32_t ReadPiece() {
  std::uint8_t *a = AnswerBuffer;
  const std::uint32_t file = Transfer().file;
  std::uint32_t count = file ? FileRead(file, a + 6, kReadPiece) : 0;
  const bool more = count == kReadPiece;
  if (!more)
    TransferFileClose(OnlineRequestLink);
  WirePut16(a, kStatusOk);
  WirePut16(a + 2, more ? 1 : 0);
  WirePut16(a + 4, static_cast<std::uint16_t>(count));
  return 6 + count;
}

} // namespace

void TransferFileClose(OnlineLink link) {
  LinkTransfer &t = TransferOf(link);
  if (t.file)
    FileClose(t.file);
  t.file = 0;
}

void TransferFileClose() {
  TransferFileClose(kLinkA);
  TransferFileClose(kLinkB);
}

std::uint32_t SvcFileWriteStart(std::uint32_t length) {
  const std::uint8_t *r = RequestBuffer;
  if (length < kWriteHead)
    return AnswerStatus(kStatusFileError);
  const std::uint8_t more = r[1];
  const std::uint32_t dataLength = WireGet16(r + 2);
  const std::uint32_t nameLength = WireGet16(r + 4);
  if (kWriteHead + nameLength + dataLength > length)
    return AnswerStatus(kStatusFileError);
  const char *name = RequestName(kWriteHead, kWriteHead + nameLength);
  if (!name)
    return AnswerStatus(kStatusFileError);
  LinkTransfer &t = Transfer();
  TransferFileClose(OnlineRequestLink);
  // A boot project half written must never pass the check of its sum.
  if (IsBootProgram(name))
    FileDelete(kBootChecksum);
  t.file = FileOpen(name, "w");
  if (!t.file) {
    FileMessage("Cannot open file:", name);
    return AnswerStatus(kStatusFileError);
  }
  std::snprintf(t.name, sizeof t.name, "%.*s", int(sizeof t.name - 1), name);
  if (!WritePiece(r + kWriteHead + nameLength, dataLength))
    return AnswerStatus(kStatusFileError);
  if (!more)
    TransferFileClose(OnlineRequestLink);
  return AnswerStatus(kStatusOk);
}

std::uint32_t SvcFileWriteContinue(std::uint32_t length) {
  const std::uint8_t *r = RequestBuffer;
  if (length < kContinueHead || !Transfer().file)
    return AnswerStatus(kStatusFileError);
  const std::uint8_t more = r[1];
  const std::uint32_t dataLength = WireGet16(r + 2);
  if (kContinueHead + dataLength > length)
    return AnswerStatus(kStatusFileError);
  if (!WritePiece(r + kContinueHead, dataLength))
    return AnswerStatus(kStatusFileError);
  if (!more)
    TransferFileClose(OnlineRequestLink);
  return AnswerStatus(kStatusOk);
}

std::uint32_t SvcFileReadStart(std::uint32_t length) {
  const char *name = RequestName(kNameAt, length);
  if (!name)
    return AnswerStatus(kStatusFileError);
  LinkTransfer &t = Transfer();
  TransferFileClose(OnlineRequestLink);
  t.file = FileOpen(name, "r");
  if (!t.file) {
    FileMessage("Cannot open file:", name);
    return AnswerStatus(kStatusFileError);
  }
  return ReadPiece();
}

std::uint32_t SvcFileReadContinue(std::uint32_t) {
  return ReadPiece();
}

std::uint32_t SvcFileInfo(std::uint32_t length) {
  std::uint8_t *a = AnswerBuffer;
  std::memset(a, 0, kInfoSize);
  const char *name = RequestName(kNameAt, length);
  const std::uint32_t size = name ? FileGetSize(name) : 0;
  FileTimes times{};
  if (size == 0 || !FileGetTime(name, &times)) {
    WirePut16(a, kStatusFileError);
    return kInfoSize;
  }
  WirePut32(a + 2, size);
  WirePut32(a + 6, FileByteSum(name));
  WirePut32(a + 10, times.creation);
  WirePut32(a + 14, times.lastAccess);
  WirePut32(a + 18, times.lastWrite);
  return kInfoSize;
}
