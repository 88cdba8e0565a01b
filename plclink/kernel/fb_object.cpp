/*
 * The dictionary is a fixed table in the system block whose entries hold the address and size of
 * data owned elsewhere. Access by index scans for the first match, while access by handle goes
 * straight to the entry after a range, use and index check. Reads, writes and bit changes then
 * copy through the stored address inside a critical scope. The data must therefore stay in place
 * until its entry is deleted.
 */
#include "plclink/kernel/fb_object.h"

#include <cstring>

#include "plclink/kernel/fb_critical.h"
#include "plclink/kernel/fb_event_log.h"
#include "plclink/kernel/fb_internal.h"

namespace {

// The first used entry with that index, or null.
FbObject *FindEntry(FbSystem *s, std::uint16_t index, std::uint16_t *handle = nullptr) {
  // Where an index repeats, the lowest handle wins, which need not be the oldest entry: an add
  // that refills freed slot 2 comes before an equal index in slot 5.
  for (int h = 0; h < kFbObjects; ++h) {
    FbObject &o = s->objects[h];
    if (o.used && o.index == index) {
      if (handle != nullptr) {
        *handle = static_cast<std::uint16_t>(h);
      }
      return &o;
    }
  }
  return nullptr;
}

// The checks of every handle-based access. eventData goes into the event
// written for a bad handle while the diagnostics flag is set.
FbError CheckHandle(FbSystem *s, std::uint16_t handle, std::uint16_t index, std::uint32_t eventData,
                    FbObject **entry) {
  // The range test must come first, since it keeps a handle of 250 or more from indexing past the
  // table.
  const bool bad = handle >= kFbObjects || !s->objects[handle].used;
  // With diagnostics on, handle 0 is logged even when its entry is in use, and the access then
  // carries on.
  if (s->diagnostics && (bad || handle == 0)) {
    FbEventLogWrite(kFbEventBadObjectHandle, 0, 4, 0, handle, eventData);
  }
  if (bad) {
    return kFbBadObjectHandle;
  }
  FbObject &o = s->objects[handle];
  // With index 7 stored, an expected 0 or 7 passes and 8 is a mismatch. The entry pointer is set
  // on success alone.
  if (index != 0 && index != o.index) {
    return kFbObjectIndexMismatch;
  }
  *entry = &o;
  return kFbDone;
}

// The length comes from the entry, so the caller's buffer must hold at least o.size bytes. A null
// buffer copies nothing, and the callers still report success.
void CopyOut(const FbObject &o, void *out) {
  if (out != nullptr) {
    std::memcpy(out, FbPointerAt(o.address), o.size);
  }
}

void CopyIn(const FbObject &o, const void *in) {
  if (in != nullptr) {
    std::memcpy(FbPointerAt(o.address), in, o.size);
  }
}

// Reads, changes and writes back the whole word, so callers hold the critical scope to keep
// another change from being lost. With value 0x0C and mask 0x05, setting gives 0x0D and clearing
// gives 0x08.
FbError ChangeBits(FbObject &o, std::uint32_t mask, bool set) {
  if (o.size != 4) {
    return kFbObjectNotFourBytes;
  }
  std::uint32_t value = 0;
  // memcpy is used because the published address need not be aligned for a 32-bit access.
  std::memcpy(&value, FbPointerAt(o.address), 4);
  value = set ? (value | mask) : (value & ~mask);
  std::memcpy(FbPointerAt(o.address), &value, 4);
  return kFbDone;
}

FbError ChangeBitsByIndex(std::uint16_t index, std::uint32_t mask, bool set) {
  FbSystem *s = FbSystemCurrent();
  if (s == nullptr) {
    return kFbNoSystem;
  }
  FbCriticalScope critical;
  FbObject *o = FindEntry(s, index);
  if (o == nullptr) {
    return kFbObjectNotFound;
  }
  return ChangeBits(*o, mask, set);
}

FbError ChangeBitsByHandle(std::uint16_t handle, std::uint16_t index, std::uint32_t mask,
                           bool set) {
  FbSystem *s = FbSystemCurrent();
  if (s == nullptr) {
    return kFbNoSystem;
  }
  FbCriticalScope critical;
  FbObject *o = nullptr;
  // The mask goes along as event data, so a logged bad handle shows which bits were meant.
  if (FbError e = CheckHandle(s, handle, index, mask, &o)) {
    return e;
  }
  return ChangeBits(*o, mask, set);
}

} // namespace

FbError FbObjectAdd(std::uint16_t index, std::uint16_t size, std::uint32_t address,
                    std::uint16_t *handle) {
  FbSystem *s = FbSystemCurrent();
  if (s == nullptr) {
    return kFbNoSystem;
  }
  FbCriticalScope critical;
  // Takes the lowest free slot and does not look for an equal index, so duplicates are accepted. A
  // handle freed by a delete can soon stand for other data, which is why accesses can name the
  // index they expect.
  for (int h = 0; h < kFbObjects; ++h) {
    FbObject &o = s->objects[h];
    if (!o.used) {
      o = FbObject{1, index, size, 0, address};
      ++s->objectCount;
      if (handle != nullptr) {
        *handle = static_cast<std::uint16_t>(h);
      }
      return kFbDone;
    }
  }
  return kFbDictionaryFull;
}

// An unused or out-of-range handle is ignored, so objectCount drops once per entry really freed.
// The scope is entered again here when FbObjectDeleteByHandle calls, so it has to allow nesting.
void FbObjectDeleteHandle(FbSystem *s, std::uint16_t handle) {
  FbCriticalScope critical;
  if (handle < kFbObjects && s->objects[handle].used) {
    s->objects[handle] = FbObject{};
    --s->objectCount;
  }
}

FbError FbObjectDelete(std::uint16_t index) {
  FbSystem *s = FbSystemCurrent();
  if (s == nullptr) {
    return kFbNoSystem;
  }
  // Removes one entry per call: with a repeated index, the next match is found by the following
  // lookup.
  std::uint16_t handle = 0;
  if (FindEntry(s, index, &handle) == nullptr) {
    return kFbObjectNotFound;
  }
  FbObjectDeleteHandle(s, handle);
  return kFbDone;
}

FbError FbObjectDeleteByHandle(std::uint16_t handle, std::uint16_t index) {
  FbSystem *s = FbSystemCurrent();
  if (s == nullptr) {
    return kFbNoSystem;
  }
  FbCriticalScope critical;
  FbObject *o = nullptr;
  if (FbError e = CheckHandle(s, handle, index, 0, &o)) {
    return e;
  }
  FbObjectDeleteHandle(s, handle);
  return kFbDone;
}

// A null address turns the call into a test of whether the index exists.
FbError FbObjectFind(std::uint16_t index, std::uint32_t *address) {
  FbSystem *s = FbSystemCurrent();
  if (s == nullptr) {
    return kFbNoSystem;
  }
  const FbObject *o = FindEntry(s, index);
  if (o == nullptr) {
    return kFbObjectNotFound;
  }
  if (address != nullptr) {
    *address = o->address;
  }
  return kFbDone;
}

FbError FbObjectFindHandle(std::uint16_t index, std::uint16_t *handle) {
  FbSystem *s = FbSystemCurrent();
  if (s == nullptr) {
    return kFbNoSystem;
  }
  // The handle is written only when the index is found; otherwise the caller's value stays as it
  // was.
  return FindEntry(s, index, handle) == nullptr ? kFbObjectNotFound : kFbDone;
}

FbError FbObjectReadByIndex(std::uint16_t index, void *out) {
  FbSystem *s = FbSystemCurrent();
  if (s == nullptr) {
    return kFbNoSystem;
  }
  FbCriticalScope critical;
  const FbObject *o = FindEntry(s, index);
  if (o == nullptr) {
    return kFbObjectNotFound;
  }
  CopyOut(*o, out);
  return kFbDone;
}

FbError FbObjectWriteByIndex(std::uint16_t index, const void *in) {
  FbSystem *s = FbSystemCurrent();
  if (s == nullptr) {
    return kFbNoSystem;
  }
  FbCriticalScope critical;
  const FbObject *o = FindEntry(s, index);
  if (o == nullptr) {
    return kFbObjectNotFound;
  }
  CopyIn(*o, in);
  return kFbDone;
}

FbError FbObjectRead(std::uint16_t handle, std::uint16_t index, void *out) {
  FbSystem *s = FbSystemCurrent();
  if (s == nullptr) {
    return kFbNoSystem;
  }
  FbCriticalScope critical;
  FbObject *o = nullptr;
  // The address of the caller's buffer is the event data here, which helps to trace a bad handle
  // to its user.
  if (FbError e = CheckHandle(s, handle, index, FbAddressOf(out), &o)) {
    return e;
  }
  CopyOut(*o, out);
  return kFbDone;
}

FbError FbObjectWrite(std::uint16_t handle, std::uint16_t index, const void *in) {
  FbSystem *s = FbSystemCurrent();
  if (s == nullptr) {
    return kFbNoSystem;
  }
  FbCriticalScope critical;
  FbObject *o = nullptr;
  if (FbError e = CheckHandle(s, handle, index, FbAddressOf(in), &o)) {
    return e;
  }
  CopyIn(*o, in);
  return kFbDone;
}

FbError FbObjectGetInfo(std::uint16_t handle, std::uint16_t *index, void *data,
                        std::uint16_t *size) {
  FbSystem *s = FbSystemCurrent();
  if (s == nullptr) {
    return kFbNoSystem;
  }
  FbCriticalScope critical;
  // Checks the handle itself instead of through CheckHandle, so probing an unused handle writes no
  // event. A caller can pass null data first to learn the size, then call again with a buffer that
  // fits.
  if (handle >= kFbObjects || !s->objects[handle].used) {
    return kFbBadObjectHandle;
  }
  const FbObject &o = s->objects[handle];
  if (index != nullptr) {
    *index = o.index;
  }
  if (size != nullptr) {
    *size = o.size;
  }
  CopyOut(o, data);
  return kFbDone;
}

FbError FbObjectSetBitsByIndex(std::uint16_t index, std::uint32_t mask) {
  return ChangeBitsByIndex(index, mask, true);
}

FbError FbObjectClearBitsByIndex(std::uint16_t index, std::uint32_t mask) {
  return ChangeBitsByIndex(index, mask, false);
}

FbError FbObjectSetBits(std::uint16_t handle, std::uint16_t index, std::uint32_t mask) {
  return ChangeBitsByHandle(handle, index, mask, true);
}

FbError FbObjectClearBits(std::uint16_t handle, std::uint16_t index, std::uint32_t mask) {
  return ChangeBitsByHandle(handle, index, mask, false);
}
