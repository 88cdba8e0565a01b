#pragma once
// A panel drive of a benchmark's own: a temporary folder that is drive C:
// and the current folder, described by a machine description of its own;
// removed again at the end.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/kernel/machine.h"

namespace bench {

class Drive {
public:
  // `machine` follows the [Drives] section in the machine description.
  explicit Drive(const std::string &machine = "") {
    std::string pattern = std::filesystem::temp_directory_path() / "panel-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
      return;
    path_ = pattern;
    previous_ = std::filesystem::current_path();
    Write("machine.ini", "[Drives]\nC=.\n" + machine);
    ok_ = chdir(path_.c_str()) == 0 && host::MachineLoad(path_ + "/machine.ini");
  }
  ~Drive() {
    if (path_.empty())
      return;
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  Drive(const Drive &) = delete;
  Drive &operator=(const Drive &) = delete;

  bool ok() const { return ok_; }
  const std::string &path() const { return path_; }
  void Write(const std::string &name, const std::string &text) const {
    std::ofstream(path_ + "/" + name, std::ios::binary) << text;
  }
  // Copies the boot project (DEFAULT.PRG, DEFAULT.CHK) found in `folder`.
  bool PutBootProject(const std::string &folder) const {
    for (const char *name : {"DEFAULT.PRG", "DEFAULT.CHK"}) {
      std::error_code error;
      std::filesystem::copy_file(folder + "/" + name, path_ + "/" + name,
                                 std::filesystem::copy_options::overwrite_existing, error);
      if (error)
        return false;
    }
    return true;
  }

private:
  std::string path_;
  std::filesystem::path previous_;
  bool ok_ = false;
};

} // namespace bench
