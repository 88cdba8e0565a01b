#pragma once
// The stand-in HMI runtime's tag database: named tags that hold a number or
// a text, loaded from a tag file and served to extension plug-ins through
// the db_* functions of the plug-in interface.
//
// Tag file: one tag per line, "NAME = VALUE". A value in double quotes makes
// a text tag, anything else a numeric tag. Blank lines and lines starting
// with ';' or '#' are skipped.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace hmi {

class TagDatabase {
public:
  // Adds the tags of a file; false (with a message in error) when it cannot
  // be read or a line is not a tag.
  bool Load(const std::string &path, std::string &error);
  // Adds or replaces one tag.
  std::uint16_t AddNumber(const std::string &name, double value);
  std::uint16_t AddText(const std::string &name, const std::string &text);
  void Clear();

  std::uint16_t Index(const std::string &name) const;
  // The four accesses of the db_* functions; false for an unknown tag (or, for
  // GetValue, a text tag).
  bool GetValue(std::uint16_t tag, double &value) const;
  bool GetText(std::uint16_t tag, std::string &text) const;
  bool SetText(std::uint16_t tag, const std::string &text);
  // Sets a numeric tag; false for an unknown or a text tag.
  bool SetValue(std::uint16_t tag, double value);

private:
  struct Tag {
    std::string name;
    bool isText;
    double value;
    std::string text;
  };
  std::uint16_t Add(Tag tag);

  mutable std::mutex mutex_;
  std::vector<Tag> tags_;
};

// The process's one database, behind the db_* exports.
TagDatabase &ProcessTags();

} // namespace hmi
