#pragma once
// Directory searches of the file layer. Each search keeps the first name
// its start found until the first read delivers it, so searches may be
// opened and read interleaved. A search ends (and its handle with it) when a
// read finds no more names.

#include <cstddef>
#include <cstdint>

// Room for a delivered name: at most 255 characters and the terminator.
constexpr std::size_t kDirNameSize = 256;

// Searches "<directory>\*". The handle, or 0 when nothing matches, the
// folder does not exist or the text has 258 characters or more.
std::uint32_t DirOpen(const char *directory);
// Delivers the next name into name (kDirNameSize bytes): folders as
// "\NAME" (also "\." and "\.."), files as "NAME", cut to 255 characters.
// False for an unknown handle or once the search is done.
bool DirReadName(std::uint32_t search, char *name);
// Ends every open search.
void DirCloseAll();
// Open searches (for checks in tests).
std::size_t DirOpenCount();
