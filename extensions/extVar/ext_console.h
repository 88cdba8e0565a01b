#pragma once
// What the extension plug-ins print on the kernel console: one line per
// event, headed by the plug-in's name.

#include <atomic>
#include <cstdint>

void ExtConsoleLine(const char *plugin, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// Refusals that would repeat on every call of a routine print once: one line
// per key (a tag or a pair line) and cause, and again only after that key
// succeeded. Zero-initialised storage, safe from any thread.
class RefusalLog {
public:
  // True when the caller should print: the key's last refusal had another
  // cause, or the key succeeded since.
  bool First(std::uint16_t key, std::uint8_t cause) { return last_[key].exchange(cause) != cause; }
  void Succeeded(std::uint16_t key) { last_[key].store(0); }
  void Clear() {
    for (std::atomic<std::uint8_t> &cause : last_)
      cause.store(0);
  }

private:
  std::atomic<std::uint8_t> last_[0x10000];
};
