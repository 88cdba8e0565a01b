/*
 * Keeps log entries as separate word arrays in one process-wide list, with one mutex guarding both
 * list and switch. Callers walk it by passing back the pointer they last got, which is compared
 * with each array's address and not read through.
 */
#include "host/kernel/event_log.h"

#include <list>
#include <mutex>

namespace host {
namespace {

struct KernelLog {
  std::mutex lock;
  bool enabled = true;
  // A list keeps every entry's words where they are while others are added.
  std::list<std::vector<DWORD>> entries;
};

// Never destroyed, so the log can still be used while the process exits.
KernelLog &TheLog() {
  static KernelLog *log = new KernelLog;
  return *log;
}

} // namespace

void AddKernelLogEntry(DWORD time, DWORD threadId, DWORD code, const std::vector<DWORD> &params) {
  KernelLog &log = TheLog();
  std::lock_guard<std::mutex> hold(log.lock);
  if (!log.enabled)
    return;
  std::vector<DWORD> words = {time, threadId, 0, code, static_cast<DWORD>(params.size())};
  // Parameters {7, 8} make an entry of seven words, with 2 as the fifth.
  words.insert(words.end(), params.begin(), params.end());
  log.entries.push_back(std::move(words));
}

void ResetKernelLog() {
  KernelLog &log = TheLog();
  std::lock_guard<std::mutex> hold(log.lock);
  log.entries.clear();
  log.enabled = true;
}

} // namespace host

extern "C" int EtsEnableLog(int on) {
  host::KernelLog &log = host::TheLog();
  std::lock_guard<std::mutex> hold(log.lock);
  const int previous = log.enabled ? 1 : 0;
  log.enabled = on != 0;
  return previous;
}

extern "C" const DWORD *EtsEnumLogEntries(const DWORD *entry) {
  host::KernelLog &log = host::TheLog();
  std::lock_guard<std::mutex> hold(log.lock);
  auto it = log.entries.begin();
  if (entry) {
    // A pointer that matches no entry runs to the end and gives null.
    while (it != log.entries.end() && it->data() != entry)
      ++it;
    if (it != log.entries.end())
      ++it;
  }
  return it == log.entries.end() ? nullptr : it->data();
}

extern "C" int EtsFormatLogEvent(const DWORD *, char *buffer, int size) {
  if (buffer && size > 0)
    buffer[0] = '\0';
  return 0;
}
