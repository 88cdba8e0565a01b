#pragma once
// The serial I/O block's port layer for the sio_receive target (it stands
// in for sio_port.cpp): every port opens, takes all it is given to send, and
// reads the bytes the target has put on its line.

#include <cstdint>
#include <vector>

// Bytes arriving on COM<number>.
void FuzzSioLine(int number, const std::vector<std::uint8_t> &bytes);
// Empties every line.
void FuzzSioLinesClear();
