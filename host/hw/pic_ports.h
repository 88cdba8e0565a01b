#pragma once
// The interrupt controllers' I/O ports (master 0x20/0x21, slave 0xA0/0xA1)
// on the port bus, in front of the kernel's PIC model: a program that masks
// lines or acknowledges interrupts through the ports does it to the same
// controllers the kernel calls use.

namespace host {

// Claims the four ports (done at power-on); false when they are taken.
bool PicPortsAttach();

} // namespace host
