/*
 * Writes the given text to machine.ini in a fresh folder and loads it, then deletes the folder
 * with everything in it when the object ends.
 */
#pragma once
// A machine description in a temporary folder, loaded for this process.

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "host/kernel/machine.h"

class MachineFile {
public:
  explicit MachineFile(const std::string &text) {
    char folder[] = "/tmp/machine-XXXXXX";
    folder_ = mkdtemp(folder);
    // The unnamed stream closes here, so the text is on disk before MachineLoad reads it.
    std::ofstream(Path()) << text;
    host::MachineLoad(Path());
  }
  ~MachineFile() { std::system(("rm -rf " + folder_).c_str()); }
  MachineFile(const MachineFile &) = delete;
  MachineFile &operator=(const MachineFile &) = delete;

  std::string Path() const { return folder_ + "/machine.ini"; }
  const std::string &Folder() const { return folder_; }

private:
  std::string folder_;
};
