#pragma once
// Takes the place of the main page's serial icon in the file-transfer tests:
// the state the service switched it to, and how often it switched.

#include "setup/pages/sys_page_status.h"

namespace setup::stand_in {
bool SerialIconOn();
// How often the icon has been switched since the start of the process.
unsigned SerialIconSwitches();
} // namespace setup::stand_in
