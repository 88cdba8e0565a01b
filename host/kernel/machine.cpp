/*
 * Parses INI text into a flat list of section, key and value entries in file order, which the
 * lookups scan from the front. One description serves the whole process: Machine fills it on first
 * use, MachineLoad replaces it and raises the generation. Both set the loaded flag under the same
 * lock, so after a successful MachineLoad the environment variable is no longer read.
 */
#include "host/kernel/machine.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <strings.h>

namespace host {
namespace {

std::string Trim(const std::string &s) {
  const char *space = " \t\r\n";
  std::size_t first = s.find_first_not_of(space);
  if (first == std::string::npos)
    return "";
  return s.substr(first, s.find_last_not_of(space) - first + 1);
}

bool SameName(const std::string &a, const std::string &b) {
  return strcasecmp(a.c_str(), b.c_str()) == 0;
}

std::string FolderOf(const std::string &path) {
  std::size_t slash = path.rfind('/');
  // "/x/a.ini" gives "/x", "/a.ini" keeps its slash and gives "/", and a bare "a.ini" gives ".".
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

struct Current {
  std::mutex lock;
  MachineDescription description;
  bool loaded = false;
  std::atomic<unsigned> generation{0};
};

Current &TheCurrent() {
  static Current *current = new Current; // used by threads until the very end
  return *current;
}

bool ReadFile(const std::string &path, MachineDescription &out) {
  std::ifstream file(path, std::ios::binary);
  if (!file)
    return false;
  std::ostringstream text;
  text << file.rdbuf();
  out = MachineDescription::Parse(text.str(), FolderOf(path));
  return true;
}

} // namespace

MachineDescription MachineDescription::Parse(const std::string &text, const std::string &folder) {
  MachineDescription d;
  d.folder_ = folder;
  std::istringstream lines(text);
  std::string section;
  for (std::string line; std::getline(lines, line);) {
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#')
      continue;
    if (line[0] == '[') {
      std::size_t close = line.find(']');
      // Without a closing bracket the rest of the line is the name; text after the bracket is
      // dropped.
      section = Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      continue;
    }
    std::size_t eq = line.find('=');
    if (eq == std::string::npos)
      continue;
    std::string value = line.substr(eq + 1);
    // Inside a value only a semicolon after a space starts a comment: "a;b" stays whole, "a ;b"
    // becomes "a".
    std::size_t comment = value.find(" ;");
    if (comment != std::string::npos)
      value.erase(comment);
    d.entries_.push_back({section, Trim(line.substr(0, eq)), Trim(value)});
  }
  return d;
}

std::string MachineDescription::Value(const std::string &section, const std::string &key,
                                      const std::string &fallback) const {
  // The first match wins, so a key repeated later in the file has no effect here, though Section
  // still lists it.
  for (const Entry &e : entries_)
    if (SameName(e.section, section) && SameName(e.key, key))
      return e.value;
  return fallback;
}

long MachineDescription::Number(const std::string &section, const std::string &key,
                                long fallback) const {
  std::string text = Value(section, key);
  if (text.empty())
    return fallback;
  char *end = nullptr;
  // Base 0 takes the base from the prefix: "0x10" is 16 and "010" is 8. Trailing text, as in
  // "12x", gives the fallback.
  long value = std::strtol(text.c_str(), &end, 0);
  return *end == '\0' ? value : fallback;
}

std::string MachineDescription::Path(const std::string &section, const std::string &key) const {
  std::string value = Value(section, key);
  if (value.empty() || value[0] == '/')
    return value;
  return folder_ + "/" + value;
}

std::vector<std::pair<std::string, std::string>>
MachineDescription::Section(const std::string &section) const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const Entry &e : entries_)
    if (SameName(e.section, section))
      out.emplace_back(e.key, e.value);
  return out;
}

const MachineDescription &Machine() {
  Current &c = TheCurrent();
  std::lock_guard<std::mutex> guard(c.lock);
  if (!c.loaded) {
    // Set before the read, so a missing variable or unreadable file leaves the description empty
    // and is not tried again.
    c.loaded = true;
    if (const char *path = std::getenv("PANEL_MACHINE"))
      ReadFile(path, c.description);
  }
  return c.description;
}

bool MachineLoad(const std::string &path) {
  // Read into a separate object, so a failure leaves the current description and generation
  // untouched.
  MachineDescription fresh;
  if (!ReadFile(path, fresh))
    return false;
  Current &c = TheCurrent();
  std::lock_guard<std::mutex> guard(c.lock);
  c.description = std::move(fresh);
  c.loaded = true;
  ++c.generation;
  return true;
}

unsigned MachineGeneration() {
  return TheCurrent().generation.load();
}

} // namespace host
