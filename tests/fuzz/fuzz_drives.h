#pragma once
// Drives for the fuzz targets: C: and D: are folders on tmpfs (/dev/shm), so
// that a file a parser opens by name costs no disk I/O. Made once per
// process and removed at its exit.

#include <cstddef>
#include <cstdint>
#include <string>

// Makes the drives (once) and makes C:\ the current folder.
void FuzzDrivesStart();
// Writes `size` bytes as the file at `relative` below drive C: ("A.INI",
// "sub/B.TXT"), replacing it.
void FuzzPut(const std::string &relative, const std::uint8_t *bytes, std::size_t size);
void FuzzRemove(const std::string &relative);
// The host path of a file on drive C:.
std::string FuzzHostPath(const std::string &relative);
