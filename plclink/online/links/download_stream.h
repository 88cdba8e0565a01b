#pragma once
// Code downloads (100, 34, 128, 102) as both links receive them: the start
// on the first block, which readies the code memories and discards the
// loaded program, and the code stored block by block behind it.

#include <cstdint>

// Where the download in progress streams its code.
enum class StreamTarget : std::uint8_t { kNone, kCodeMemory, kBackupMemory };

// Bytes at the start of a download's first block that are not code: the
// service code and the request head, unless the download is relocated.
std::uint8_t DownloadHeadSkip(std::uint8_t code);

// The start of a code download on its first block (data, length: the
// block's data, headSkip: DownloadHeadSkip of its code). Sets target; false
// when the download is refused: the block then gets no answer.
bool DownloadStreamStart(std::uint8_t code, const std::uint8_t *data, std::uint32_t length,
                         std::uint8_t headSkip, StreamTarget &target);

// Stores a block's code at offset in the target memory (after headSkip
// bytes, which apply to the first block only: headSkip goes to 0). The
// offset grows by the code bytes, stored or not: code past the end of the
// memory is dropped and the download's completion reports the size.
void DownloadStreamStore(StreamTarget target, std::uint32_t &offset, std::uint8_t &headSkip,
                         const std::uint8_t *data, std::uint32_t length);

// Copies a block of a request that is not streamed into the request buffer
// at offset, which grows by length. False when it would pass the buffer's
// end (nothing is stored).
bool OnlineRequestStore(std::uint32_t &offset, const std::uint8_t *data, std::uint32_t length);
