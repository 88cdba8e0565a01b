#pragma once
// DOS file-name patterns, matched as the panel's FAT file system matches them:
// "*" any run of characters, "?" one character (none at a dot or at the end),
// "*." and ".*" reach across a missing extension, so "*.*" also finds names
// without a dot and "*." finds only those. Letters are compared without case.

#include <string>

namespace host::dos {

bool HasWildcards(const std::string &text);

bool WildcardMatch(const std::string &pattern, const std::string &name);

} // namespace host::dos
