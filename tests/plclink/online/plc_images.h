#pragma once
// Images of the PLC image builder as the download tests use them: read from
// the build, described by their program.json, and spoilt on purpose.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace plcimages {

using Bytes = std::vector<std::uint8_t>;

// Path of a builder output of `program`.
std::string File(const std::string &program, const std::string &file);
// The builder's image of `program` in `layout` (100 or 128).
Bytes Image(const std::string &program, int layout);
// Number behind `key` in the program's description (layout 128).
std::uint32_t Number(const std::string &program, const std::string &key);
// The number of the POU `name` (layout 128).
std::uint16_t PouNumber(const std::string &program, const std::string &name);
// Offset of the import list: 2 bytes behind the fixup list's end marker.
std::size_t ImportListAt(const Bytes &image, int layout);
// The image with its import list replaced by (name, slot) entries.
Bytes WithImports(Bytes image, int layout, const std::vector<std::pair<std::string, int>> &imports);
// The image with its fixup list replaced by `words`, and no imports.
Bytes WithFixups(Bytes image, int layout, const std::vector<std::uint16_t> &words);
void Put32(Bytes &image, std::size_t at, std::uint32_t value);
std::uint32_t Get32(const Bytes &image, std::size_t at);

} // namespace plcimages
