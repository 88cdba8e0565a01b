#pragma once
// The remote input buffers: remote data other stations send (devices of
// kind 7) lands here, one buffer of 16 elements per buffer number. The I/O
// management makes the buffers; the CANopen client fills them. They outlive
// a rebuild of the I/O tables.

#include <cstdint>

constexpr int kRemoteWordBuffers = 128;
constexpr int kRemoteBitBuffers = 256;
constexpr int kRemoteElements = 16;

// Per buffer number: 16 32-bit elements, or null.
extern std::uint32_t *RemoteWordInputs[kRemoteWordBuffers];
// Per buffer number: 16 flag bytes (0 or 1), or null.
extern std::uint8_t *RemoteBitInputs[kRemoteBitBuffers];
