#pragma once
// The serial activity icon of the System Manager main page, switched by the
// file-transfer service. Until the main page carries its status icons, the
// icon is a state kept here, switched under csSysPage and only on change.

// On while bytes arrive, off on an idle poll.
void UpdateSerialStatus(bool on);

namespace setup::stand_in {
bool SerialIconOn();
// How often the icon has been switched since the start of the process.
unsigned SerialIconSwitches();
} // namespace setup::stand_in
