/*
 * Writes a memory block to two places in the NVRAM window and reads it back from the first that
 * carries the signature. SaveRetainImage finishes copy A before it starts copy B;
 * RestoreRetainImage rewrites the copy it did not read from. Both go through WriteCopy, and the
 * valid bits are changed after the copies they describe.
 */
#include "plclink/kernel/retain_image.h"

#include <cstring>

#include "host/hw/nvram.h"
#include "plclink/kernel/can_board.h"

namespace {

constexpr char kSignature[kRetainSignatureSize] = {'Q', 'U', 'O', 'R', 'V', 'A', 'L', 'E'};
constexpr std::uint8_t kValidA = 0x01;
constexpr std::uint8_t kValidB = 0x02;
constexpr std::uint32_t kWindowBase = 5;

struct Copy {
  std::uint32_t signature;
  std::uint32_t data;
  std::uint8_t validBit;
};
constexpr Copy kCopyA = {kRetainSignatureA, kRetainDataA, kValidA};
constexpr Copy kCopyB = {kRetainSignatureB, kRetainDataB, kValidB};

void *Pointer(std::uint32_t address) {
  return reinterpret_cast<void *>(static_cast<std::uintptr_t>(address));
}

// Whole-or-nothing write followed by a read back.
bool WriteChecked(std::uint32_t address, const void *data, std::uint32_t size) {
  if (host::NvWrite(address, data, size) != size)
    return false;
  std::uint8_t back[kRetainSignatureSize];
  // The size test comes first because back holds only 8 bytes; callers pass signature-sized
  // blocks.
  return size <= sizeof back && host::NvRead(address, back, size) &&
         std::memcmp(back, data, size) == 0;
}

void ChangeValidBits(std::uint32_t window, std::uint8_t set, std::uint8_t clear) {
  std::uint8_t bits = 0;
  host::NvRead(window + kRetainValidBits, &bits, 1);
  // Clears before it sets, so a bit named in both masks ends up set.
  bits = std::uint8_t((bits & ~clear) | set);
  host::NvWrite(window + kRetainValidBits, &bits, 1);
}

bool SignatureValid(std::uint32_t window, const Copy &copy) {
  char found[kRetainSignatureSize];
  return host::NvRead(window + copy.signature, found, sizeof found) &&
         std::memcmp(found, kSignature, sizeof found) == 0;
}

// Signature zeroed, data, signature: a copy is signed only once all of its
// data are in. `data` null writes zeros.
bool WriteCopy(std::uint32_t window, const Copy &copy, const std::uint8_t *data,
               std::uint32_t size) {
  static const std::uint8_t zeros[kRetainSignatureSize] = {};
  if (!WriteChecked(window + copy.signature, zeros, sizeof zeros)) {
    ChangeValidBits(window, 0, copy.validBit);
    return false;
  }
  if (data != nullptr) {
    host::NvWrite(window + copy.data, data, size);
  } else {
    for (std::uint32_t done = 0; done < size; done += sizeof zeros) {
      // The last piece may be short: 0x7FE1 bytes end with a piece of 1 byte, so nothing past the
      // size is touched.
      const std::uint32_t piece = size - done < sizeof zeros ? size - done : sizeof zeros;
      host::NvWrite(window + copy.data + done, zeros, piece);
    }
  }
  if (!WriteChecked(window + copy.signature, kSignature, sizeof kSignature)) {
    ChangeValidBits(window, 0, copy.validBit);
    return false;
  }
  return true;
}

// Both copies share the smaller limit, that of copy B: 0x7FE1 bytes, though copy A has room for
// 0x7FF0.
std::uint32_t Capped(std::uint32_t size) {
  return size < kRetainMaxSize ? size : kRetainMaxSize;
}

} // namespace

std::uint32_t RetainWindowAddress() {
  return CanBoards[0].baseAddress[kWindowBase];
}

void SaveRetainImage(std::uint32_t source, std::uint32_t size) {
  const std::uint32_t window = RetainWindowAddress();
  size = Capped(size);
  if (window == 0 || size == 0 || source == 0)
    return;
  const auto *data = static_cast<const std::uint8_t *>(Pointer(source));
  // A failure in copy A ends the save before copy B is touched, so B keeps what an earlier save
  // left there.
  if (!WriteCopy(window, kCopyA, data, size) || !WriteCopy(window, kCopyB, data, size))
    return;
  ChangeValidBits(window, kValidA | kValidB, 0);
}

// A copy is read while its signature stays in place, so a failure during
// the restore can never leave both copies unsigned.
void RestoreRetainImage(std::uint32_t destination, std::uint32_t size) {
  const std::uint32_t window = RetainWindowAddress();
  size = Capped(size);
  if (window == 0 || size == 0 || destination == 0)
    return;
  auto *data = static_cast<std::uint8_t *>(Pointer(destination));
  if (SignatureValid(window, kCopyA)) {
    // A failed read returns before WriteCopy, so a partly filled destination is not used to
    // rewrite copy B.
    if (!host::NvRead(window + kCopyA.data, data, size))
      return;
    ChangeValidBits(window, kValidA, 0);
    if (WriteCopy(window, kCopyB, data, size))
      ChangeValidBits(window, kValidB, 0);
  } else if (SignatureValid(window, kCopyB)) {
    if (!host::NvRead(window + kCopyB.data, data, size))
      return;
    if (WriteCopy(window, kCopyA, data, size))
      ChangeValidBits(window, kValidA | kValidB, 0);
  } else {
    // Copy A is zeroed up to the signature of copy B (8 + 0x7FF0 = 0x7FF8). Both copies end up
    // signed over zeros when the writes succeed, so the next restore delivers zeros.
    WriteCopy(window, kCopyA, nullptr, kRetainCopyRoom);
    WriteCopy(window, kCopyB, nullptr, kRetainMaxSize);
    ChangeValidBits(window, 0, kValidA | kValidB);
  }
}
