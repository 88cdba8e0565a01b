#pragma once
// setup's file-transfer port for the ZMODEM targets (it stands in for
// com_port.cpp): the peer's bytes are the input, moved into the receive ring
// as the service reads, so the ring and the wire layer's look-ahead work as
// on the line; a read past the input's end finds nothing at once instead of
// waiting out its time-out, and a stop counts as requested from then on.
// What the panel sends is dropped.

#include <cstddef>
#include <cstdint>

// Starts the peer's side over: these bytes, the ring empty, the wire layer's
// receive state and the exchange's flags as the service thread sets them.
void FuzzZmPeer(const std::uint8_t *data, std::size_t size);
// Empties drive C: and lays out the few files the remote commands work on.
void FuzzZmDrive();
