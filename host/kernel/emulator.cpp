/*
 * Splits the emulator command at white space without quote handling, so a path containing a blank
 * becomes several words.
 */
#include "host/kernel/emulator.h"

#include <cstdlib>
#include <sstream>

#include "panel_build_config.h"

namespace host {

std::vector<std::string> EmulatorPrefix() {
  const char *text = std::getenv("PANEL_EMULATOR");
  std::istringstream words(text ? text : PANEL_EMULATOR);
  std::vector<std::string> prefix;
  for (std::string word; words >> word;)
    prefix.push_back(word);
  return prefix;
}

} // namespace host
