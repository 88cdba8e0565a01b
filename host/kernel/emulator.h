#pragma once
#include <string>
#include <vector>

namespace host {

// Words to put before an i386 program's path to run it: empty when the kernel
// runs i386 code itself, otherwise the user-mode emulator recorded at build
// time. The environment variable PANEL_EMULATOR overrides it ("" = native).
std::vector<std::string> EmulatorPrefix();

} // namespace host
