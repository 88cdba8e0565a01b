#pragma once
// A directory search of the DOS file layer, shared by FindFirstFile and
// _findfirst. The matching entries are taken when the search starts: "."
// and ".." first (in a subfolder, when the pattern takes them), then the
// rest sorted by name without case, so that results never depend on the
// host file system's order and entries deleted during the search do not
// disturb it.

#include <memory>
#include <mutex>
#include <vector>

#include "host/kernel/dos_attributes.h"
#include "host/kernel/handles.h"

namespace host::dos {

class Search : public KernelObject {
public:
  // ERROR_FILE_NOT_FOUND when nothing matches.
  static DWORD Start(const char *pattern, std::shared_ptr<Search> &search);

  // The next entry; false once all were delivered.
  bool Next(FileInfo &info);

private:
  std::mutex lock_;
  std::vector<FileInfo> entries_;
  std::size_t next_ = 0;
};

} // namespace host::dos
