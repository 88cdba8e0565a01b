#include "host/kernel/dos_wildcard.h"

#include <vector>

namespace host::dos {
namespace {

// A pattern is first turned into tokens, as the FAT search does: a star
// before a dot may not run past the name's last dot, a dot before a
// wildcard or at the end also matches the end of a name without extension,
// and "?" gives way at a dot or the end.
enum class Token : char { Star, StarBeforeDot, AnyOne, DotOrEnd, Literal };

struct Item {
  Token kind;
  char letter;
};

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::vector<Item> Tokens(const std::string &pattern) {
  std::vector<Item> items;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
    if (c == '*')
      items.push_back({next == '.' ? Token::StarBeforeDot : Token::Star, c});
    else if (c == '?')
      items.push_back({Token::AnyOne, c});
    else if (c == '.' && (next == '\0' || next == '*' || next == '?'))
      items.push_back({Token::DotOrEnd, c});
    else
      items.push_back({Token::Literal, Upper(c)});
  }
  return items;
}

} // namespace

bool HasWildcards(const std::string &text) {
  return text.find_first_of("*?") != std::string::npos;
}

bool WildcardMatch(const std::string &pattern, const std::string &name) {
  const std::vector<Item> items = Tokens(pattern);
  const std::size_t p = items.size(), n = name.size();
  const std::size_t lastDot = name.rfind('.');
  // matches[i * (n + 1) + j]: tokens i.. match name characters j..
  std::vector<char> matches((p + 1) * (n + 1), 0);
  auto at = [&](std::size_t i, std::size_t j) -> char & { return matches[i * (n + 1) + j]; };
  at(p, n) = 1;
  for (std::size_t i = p; i-- > 0;) {
    for (std::size_t j = n + 1; j-- > 0;) {
      const Item &item = items[i];
      const bool more = j < n;
      bool ok = false;
      switch (item.kind) {
      case Token::Star:
        ok = at(i + 1, j) || (more && at(i, j + 1));
        break;
      case Token::StarBeforeDot:
        ok =
            at(i + 1, j) || (more && (lastDot == std::string::npos || j < lastDot) && at(i, j + 1));
        break;
      case Token::AnyOne:
        ok = (!more || name[j] == '.') ? at(i + 1, j) : at(i + 1, j + 1);
        break;
      case Token::DotOrEnd:
        ok = more ? (name[j] == '.' && at(i + 1, j + 1)) : at(i + 1, j);
        break;
      case Token::Literal:
        ok = more && Upper(name[j]) == item.letter && at(i + 1, j + 1);
        break;
      }
      at(i, j) = ok;
    }
  }
  return at(0, 0);
}

} // namespace host::dos
