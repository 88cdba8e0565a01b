// The force list of service 32 and the 'P' group's extra force buffer,
// written by the PLC cycle; one-time writes of service 6 go the same way.
#include <cstring>

#include "plclink/kernel/kernel_peers.h"
#include "plclink/kernel/plc_program.h"
#include "plclink/kernel/plc_services.h"
#include "plclink/online/online_services.h"
#include "plclink/online/online_session.h"
#include "plclink/online/variables/var_descriptor.h"
#include "plclink/online/variables/var_descriptor_services.h"
#include "plclink/online/variables/var_lists.h"
#include "plclink/online/wire_bytes.h"

std::uint8_t ForceList[kVarListStoreSize];
std::uint8_t ForceActive;
// The 'P' group's extra force buffer lives with the force list that the PLC
// cycle applies beside it (online_session.h).
ExtBufferHead ExtForceBuffer;

namespace {

constexpr std::uint8_t kServiceForm70 = 70;

// A write-list entry: the VarRef6 and its value.
std::uint32_t WriteEntryBytes(const std::uint8_t *entry) {
  return kVarRef6Size + VarValueBytes(VarRef6Size(entry));
}

bool ProgramHasSegments() {
  PlcRefreshEntries();
  return PlcEntryCallable(PlcEntries.segment);
}

} // namespace

std::uint32_t VarRef6Size(const std::uint8_t *entry) {
  return WireGet16(entry + 4);
}

// An entry holds three 16-bit words: area, offset and size. The flag in the area word decides
// whether it names a memory area or a segment of the program.
VarPlace VarRef6Place(const std::uint8_t *entry, VarMemory &memory) {
  const std::uint16_t area = WireGet16(entry);
  const std::uint16_t offset = WireGet16(entry + 2);
  const std::uint32_t size = VarRef6Size(entry);
  const std::uint64_t base =
      area & kAreaWordFlag ? AreaBaseAddress(area) : memory.SegmentBase(area);
  // Stops here because adding the offset to a missing base would give a small address that looks
  // real.
  if (base == 0)
    return VarPlace{0, size, 0, nullptr};
  // For a bit the offset counts bits: offset 35 gives the word at base + 4 and bit 3.
  return size ? VarBytesPlace(base + offset, size)
              : VarWordBitPlace(base + 2 * (offset / 16), std::uint8_t(offset % 16));
}

// Returns the number of entries, or -1 for a list that ends too early. The count byte can name up
// to 255 entries, and writes must have room for them.
int VarListResolve(const std::uint8_t *list, std::uint32_t length, VarWrite *writes) {
  if (length < 1)
    return -1;
  const int count = list[0];
  VarMemory memory;
  std::uint32_t at = 1;
  for (int i = 0; i < count; ++i) {
    const std::uint8_t *entry = list + at;
    // The header must be known to fit before WriteEntryBytes reads the size from it. Since at does
    // not pass length, the subtraction cannot wrap.
    if (length - at < kVarRef6Size || WriteEntryBytes(entry) > length - at)
      return -1;
    // The value is not copied, so list must outlive writes.
    writes[i] = VarWrite{VarRef6Place(entry, memory), entry + kVarRef6Size};
    at += WriteEntryBytes(entry);
  }
  return count;
}

bool VarListWrite(const VarWrite *writes, int count) {
  if (count > 0 && !ProgramHasSegments())
    return false;
  const VarMemory memory;
  bool all = true;
  // The write stands before && so that one failed entry does not keep the later ones from being
  // written.
  for (int i = 0; i < count; ++i)
    all = memory.Write(writes[i].place, writes[i].value) && all;
  return all;
}

std::uint16_t ForceListSet(const std::uint8_t *list, std::uint32_t length) {
  VarWrite writes[kWriteListEntriesMax];
  // Resolving serves here as a check of the list's form; the places are thrown away, and
  // ForceListsApply works them out anew on each call.
  const int count = VarListResolve(list, length, writes);
  if (count < 0)
    return kStatusRefused;
  std::uint32_t kept = 1;
  int entries = 0;
  // Entries are kept whole while they fit into kForceListUsed, counting from 1 for the count byte.
  // Those beyond are dropped, and the status is still kStatusOk.
  while (entries < count && kept + WriteEntryBytes(list + kept) <= kForceListUsed) {
    kept += WriteEntryBytes(list + kept);
    ++entries;
  }
  std::memset(ForceList, 0, kForceListUsed);
  std::memcpy(ForceList, list, kept);
  // The copied count byte may name more entries than were kept, so it is replaced by the real
  // number.
  ForceList[0] = std::uint8_t(entries);
  ForceActive = 1;
  return kStatusOk;
}

void ForceListsApply() {
  if (ForceActive) {
    VarWrite writes[kWriteListEntriesMax];
    // A result of -1 writes nothing, as the loop in VarListWrite then does not run.
    VarListWrite(writes, VarListResolve(ForceList, kForceListUsed, writes));
  }
  // Comes after the force list, so this buffer's value stands where both name the same variable.
  if (ExtForceBuffer.data && ExtForceBuffer.active) {
    std::uint16_t status;
    WriteVarsByDescriptor(&status, ExtForceBuffer.data, ExtForceBuffer.length, kServiceForm70);
  }
}
