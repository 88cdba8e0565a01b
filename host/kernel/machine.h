#pragma once
// The machine description: one INI-style file that tells the host layer what
// the simulated panel is made of (where each drive lives, what stands for each
// COM port, listening-port remaps, message levels, screen, PCI devices, the
// non-volatile memory file, the clock mode). Its format is documented in
// host/README.md.
//
// The file is named by the environment variable PANEL_MACHINE; without it the
// host runs with an empty description (every lookup gives its default).
// Relative paths in the file are taken relative to the file's own folder.

#include <string>
#include <utility>
#include <vector>

namespace host {

class MachineDescription {
public:
  // Parses INI text: [Section] lines, Key=Value lines, ';' and '#' start
  // comments, names are matched without case, CR LF is tolerated.
  static MachineDescription Parse(const std::string &text, const std::string &folder);

  // The value of Key in Section, or fallback when either is missing.
  std::string Value(const std::string &section, const std::string &key,
                    const std::string &fallback = "") const;
  long Number(const std::string &section, const std::string &key, long fallback) const;
  // A path value made absolute against the description's folder ("" when missing).
  std::string Path(const std::string &section, const std::string &key) const;
  // Every Key=Value of a section, in file order.
  std::vector<std::pair<std::string, std::string>> Section(const std::string &section) const;

  const std::string &Folder() const { return folder_; }

private:
  struct Entry {
    std::string section, key, value;
  };
  std::vector<Entry> entries_;
  std::string folder_;
};

// The description of this process, loaded on first use from PANEL_MACHINE.
const MachineDescription &Machine();

// Replaces the process's description (tests; the file is read at once).
// Returns false, keeping the old one, when the file cannot be read.
bool MachineLoad(const std::string &path);

// Counts the successful MachineLoad calls, so that services that read the
// description once can see that it was replaced.
unsigned MachineGeneration();

} // namespace host
