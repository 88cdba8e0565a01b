/*
 * Swaps loaded code into one POU's slot of the address table and out again. PouOverlayLoad
 * relocates and copies the code, PouOverlayCycle puts the copy's address into the slot, PutBack
 * restores the old one, and PouOverlayRead collects the recorded values. All share one state: `on`
 * says the overlay is wanted, `swapped` that it stands in the slot now. PutBack relies on the
 * stored POU and address, so it must run before either the target or the code changes.
 */
#include "plclink/online/download/pou_overlay.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "host/kernel/code_memory.h"
#include "plclink/kernel/code_lock.h"
#include "plclink/kernel/kernel_peers.h"
#include "plclink/kernel/plc_program.h"
#include "plclink/kernel/plc_services.h"
#include "plclink/kernel/pou_table.h"
#include "plclink/kernel/program_relocate.h"
#include "plclink/kernel/target_hooks.h"
#include "plclink/online/online_services.h"
#include "plclink/online/wire_bytes.h"

namespace {

constexpr std::uint16_t kSegmentFlags = 510;
constexpr std::uint16_t kSegmentValues = 511;
// Just behind the values: 1000 indices of 4 bytes each fill bytes 0 to 3999.
constexpr std::uint32_t kReplacedAddressAt = 4000;
constexpr std::uint32_t kRequestHead = 12;
constexpr std::uint32_t kImageHead = 20;
constexpr std::uint32_t kCodeAt = kRequestHead + kImageHead;
// No copy of the overlay code could be made.
constexpr std::uint16_t kStatusNoMemory = 80;

struct Overlay {
  std::uint16_t pou = 0;
  std::uint16_t first = 0;
  std::uint16_t last = 0;
  bool on = false;
  // The POU's own address while the overlay code stands in its slot.
  bool swapped = false;
  std::uint32_t replaced = 0;
};
Overlay overlay;
// The relocated code: executable memory of its own.
std::unique_ptr<host::CodeMemory> overlayCode;

// The request's POU and indices.
void TakeTarget(const std::uint8_t *request) {
  overlay.pou = WireGet16(request + 2);
  overlay.first = WireGet16(request + 4);
  overlay.last = WireGet16(request + 6);
}

// A program segment with at least `bytes` of room behind its start, or 0.
std::uint32_t SegmentWithRoom(std::uint16_t segment, std::uint32_t bytes) {
  const std::uint32_t address = PlcGetSegmentAddress(segment);
  return address != 0 && PlcSegmentRoom(address) >= bytes ? address : 0;
}

// Does nothing unless the overlay is in the slot, so callers may call it at any time and
// repeatedly.
void PutBack() {
  if (!overlay.swapped)
    return;
  CodeLockWriter lock;
  PouSetAddress(overlay.pou, overlay.replaced);
  overlay.swapped = false;
}

} // namespace

std::uint16_t PouOverlayLoad(const std::uint8_t *request, std::uint32_t length) {
  // The slot must get its own address back before the code memory is released, or it would point
  // at freed memory. A load that fails further down leaves no overlay at all, not the previous
  // one.
  PutBack();
  overlay.on = false;
  overlayCode.reset();
  if (length < kCodeAt)
    return kStatusOutside;
  TakeTarget(request);
  const std::uint32_t image = PlcAddress(request + kRequestHead);
  const std::uint32_t codeSize = WireGet32(request + kRequestHead + 4);
  // The fixup list starts codeSize bytes into the image; at least its end
  // marker must lie inside the request.
  if (codeSize > length - kRequestHead - 2)
    return kStatusOutside;
  std::uint16_t *fixups = PlcPointer<std::uint16_t>(image + codeSize);
  if (const std::uint16_t status =
          ProgramRelocateWithin(image, PlcAddress(request + length), &fixups))
    return status;
  auto code = std::make_unique<host::CodeMemory>();
  // An empty code part still gets one byte, so there is an address to put into the slot.
  if (!code->Create(codeSize ? codeSize : 1, codeSize ? codeSize : 1))
    return kStatusNoMemory;
  // Code bytes the request does not hold stay zero.
  std::memcpy(code->base(), request + kCodeAt, std::min(codeSize, length - kCodeAt));
  overlayCode = std::move(code);
  TargetCodeChangedHook();
  overlay.on = true;
  return 0;
}

void PouOverlaySwitchOn(const std::uint8_t *request, std::uint32_t length) {
  // Without loaded code the request is ignored and the state stays as it was; this keeps `on` from
  // being set without a copy behind it.
  if (!overlayCode || length < kRequestHead)
    return;
  PutBack();
  TakeTarget(request);
  overlay.on = true;
}

void PouOverlayOff() {
  PutBack();
  overlay.on = false;
}

void PouOverlayCycle() {
  // Swapping twice would save the overlay's own address as the replaced one, and the POU's real
  // address would be lost.
  if (!overlay.on || overlay.swapped || !PlcEntryCallable(PlcEntries.segment))
    return;
  CodeLockWriter lock;
  overlay.replaced = PouSetAddress(overlay.pou, PlcAddress(overlayCode->base()));
  overlay.swapped = true;
  if (const std::uint32_t values =
          SegmentWithRoom(kSegmentValues, kReplacedAddressAt + sizeof overlay.replaced))
    std::memcpy(PlcPointer(values + kReplacedAddressAt), &overlay.replaced,
                sizeof overlay.replaced);
  // Every flag byte is set to 1 anew at each swap.
  if (const std::uint32_t flags = SegmentWithRoom(kSegmentFlags, kOverlayIndices))
    std::memset(PlcPointer(flags), 1, kOverlayIndices);
}

void PouOverlayRestore() {
  PutBack();
}

std::uint32_t PouOverlayRead(std::uint8_t *out) {
  if (!overlay.on || !PlcEntryCallable(PlcEntries.segment) || overlay.first > overlay.last ||
      overlay.last >= kOverlayIndices)
    return 0;
  // Indices 10 to 12 give n = 3: 3 bytes from flag offset 10, then 12 bytes from value offset 40,
  // 15 in all. The segments need room for 13 and 52 bytes, counted from index 0. `out` must take
  // up to 5000 bytes.
  const std::uint32_t n = overlay.last - overlay.first + 1u;
  const std::uint32_t flags = SegmentWithRoom(kSegmentFlags, overlay.last + 1u);
  const std::uint32_t values = SegmentWithRoom(kSegmentValues, 4u * (overlay.last + 1u));
  if (flags == 0 || values == 0)
    return 0;
  std::memcpy(out, PlcPointer(flags + overlay.first), n);
  std::memcpy(out + n, PlcPointer(values + 4u * overlay.first), 4 * n);
  return 5 * n;
}
