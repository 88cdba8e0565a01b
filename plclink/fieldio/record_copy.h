#pragma once
// The framing shared by the "ConfConf", "CAN" and "DP-MASTER" records: a
// NUL-terminated name at 0 and a u32 size at 12, the record being size plus
// a fixed number of bytes long. Their stores keep a heap copy of the record.

#include <cstdint>
#include <vector>

// Checks the record at *position against remaining and copies it. False,
// with copy empty, when the cell or remaining is 0, the name differs or the
// record is longer than remaining (checked in 64 bits, header included).
bool RecordCopy(const std::uint8_t *const *position, std::uint32_t remaining, const char *name,
                std::uint32_t frame, std::vector<std::uint8_t> &copy);
