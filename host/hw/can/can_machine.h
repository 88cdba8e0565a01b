#pragma once
// The CAN hardware of the machine description's [CAN] section (format in
// host/README.md): bus bit rates, boards, raw nodes playing scripts, and
// the frame log, and simulated CANopen devices (hw/canopen/).

namespace host {

// Builds what [CAN] lists (done at power-on).
void CanMachineAttach();
// Takes down what the previous description built and builds from the
// current one (tests that load another description).
void CanMachineReload();

} // namespace host
