#pragma once
// A model of what a text box of max characters holds after each line was
// added at its end, its oldest whole lines dropped to make room: what the
// log page showed when it appended every line of the log one by one.

#include <string>
#include <vector>

inline std::string KeptByBox(const std::vector<std::string> &lines, std::size_t max) {
  std::string kept;
  for (const std::string &line : lines) {
    while (!kept.empty() && kept.size() + line.size() > max) {
      const std::size_t end = kept.find('\n');
      kept.erase(0, end == std::string::npos ? kept.size() : end + 1);
    }
    kept += line;
  }
  return kept;
}
