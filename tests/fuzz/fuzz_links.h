#pragma once
// The transports of both programming-system links for the fuzz targets:
// what a link reads comes from one byte stream, in reads of at most a given
// size; what it sends is dropped. No port, no socket.

#include <cstddef>
#include <cstdint>

// The bytes the next reads return (of the link the target polls), at most
// readSize at a time; the stream must outlive the polls.
void FuzzLinkStream(const std::uint8_t *data, std::size_t size, std::uint32_t readSize);
// Bytes of the stream not read yet.
std::size_t FuzzLinkLeft();
