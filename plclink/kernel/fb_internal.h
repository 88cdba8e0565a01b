#pragma once
// Helpers shared by the framework's own files; not for blocks.

#include <cstdint>
#include <cstring>

#include "plclink/kernel/fb_system.h"

// Copies at most 31 characters and fills the rest of the field with zeros.
inline void FbCopyName(char (&field)[32], const char *text) {
  std::memset(field, 0, sizeof field);
  if (text != nullptr) {
    std::strncpy(field, text, sizeof field - 1);
  }
}

inline std::uint32_t FbAddressOf(const void *data) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(data));
}

inline void *FbPointerAt(std::uint32_t address) {
  return reinterpret_cast<void *>(static_cast<std::uintptr_t>(address));
}

// True when target is the mailbox of a used instance or a registered private
// mailbox block. Compares addresses only, so a stale or forged address is
// never dereferenced. Call inside the critical section.
bool FbMailboxLive(const FbSystem *system, const FbInstance *target);

// Frees one dictionary entry by its handle.
void FbObjectDeleteHandle(FbSystem *system, std::uint16_t handle);
