// setup, the panel's boot program.
#include "host/kernel/startup_table.h"
#include "setup/launcher/boot.h"

// The start-up row "Fix": drive C: is mounted once the flash disk driver is
// up, before the kernel declares the file systems ready.
extern "C" const EtsStartupInsert EtsCustomStartupRows[] = {
    {"All filesystems are initialized.", {1, MountDriveC, "Fix"}},
    {nullptr, {0, nullptr, nullptr}},
};

int main() {
  BootSequence();
}
