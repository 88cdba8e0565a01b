/*
 * Keeps tags in one vector under one mutex and uses a tag's position there as its handle. Load
 * passes each tag line to AddNumber or AddText, which both end in Add; callers get the position
 * from Index and hand it to the get and set calls. Positions hold while tags are added or
 * replaced, since only Clear removes any.
 */
#include "host/hmi/tag_database.h"

#include <cstdlib>
#include <fstream>

#include "host/hmi/hmi_abi.h"
#include "host/hmi/value_text.h"

namespace hmi {

namespace {

std::string Trim(const std::string &text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos)
    return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

} // namespace

// Stops at the first bad line, and tags from the lines before it stay in. The lock is taken per
// tag, so other threads can see a partly loaded file.
bool TagDatabase::Load(const std::string &path, std::string &error) {
  std::ifstream file(path);
  if (!file) {
    error = "cannot read tag file " + path;
    return false;
  }
  std::string line;
  for (int number = 1; std::getline(file, line); ++number) {
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#')
      continue;
    const auto equals = line.find('=');
    const std::string name = Trim(line.substr(0, equals));
    const std::string value = equals == std::string::npos ? "" : Trim(line.substr(equals + 1));
    // A quoted empty text passes, because its two quotes make the value non-empty.
    if (equals == std::string::npos || name.empty() || value.empty()) {
      error = path + ":" + std::to_string(number) + ": expected NAME = VALUE";
      return false;
    }
    // The size test keeps a lone quote from counting as both ends. Inner quotes are kept as they
    // are.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      AddText(name, value.substr(1, value.size() - 2));
      continue;
    }
    char *end = nullptr;
    const double number_value = std::strtod(value.c_str(), &end);
    // If nothing converts, end stays at the first character, so this one test catches both "abc"
    // and "12 mm".
    if (*end != '\0') {
      error = path + ":" + std::to_string(number) + ": not a number: " + value;
      return false;
    }
    AddNumber(name, number_value);
  }
  return true;
}

// A known name keeps its position but takes everything else from the new tag, so a number can
// become a text.
std::uint16_t TagDatabase::Add(Tag tag) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (std::size_t i = 0; i < tags_.size(); ++i) {
    if (tags_[i].name == tag.name) {
      tags_[i] = std::move(tag);
      return std::uint16_t(i);
    }
  }
  // Keeps every position below kNoTag, so that value can never name a real tag.
  if (tags_.size() >= kNoTag)
    return kNoTag;
  tags_.push_back(std::move(tag));
  return std::uint16_t(tags_.size() - 1);
}

std::uint16_t TagDatabase::AddNumber(const std::string &name, double value) {
  return Add({name, false, value, ""});
}

std::uint16_t TagDatabase::AddText(const std::string &name, const std::string &text) {
  return Add({name, true, 0.0, text});
}

// Positions handed out earlier become unknown, or name other tags once the database is refilled.
void TagDatabase::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  tags_.clear();
}

std::uint16_t TagDatabase::Index(const std::string &name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (std::size_t i = 0; i < tags_.size(); ++i)
    if (tags_[i].name == name)
      return std::uint16_t(i);
  return kNoTag;
}

bool TagDatabase::GetValue(std::uint16_t tag, double &value) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (tag >= tags_.size() || tags_[tag].isText)
    return false;
  value = tags_[tag].value;
  return true;
}

bool TagDatabase::GetText(std::uint16_t tag, std::string &text) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (tag >= tags_.size())
    return false;
  // A numeric tag can be read as text, though SetText refuses it.
  text = tags_[tag].isText ? tags_[tag].text : FormatValue(tags_[tag].value);
  return true;
}

bool TagDatabase::SetText(std::uint16_t tag, const std::string &text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (tag >= tags_.size() || !tags_[tag].isText)
    return false;
  tags_[tag].text = text;
  return true;
}

bool TagDatabase::SetValue(std::uint16_t tag, double value) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (tag >= tags_.size() || tags_[tag].isText)
    return false;
  tags_[tag].value = value;
  return true;
}

TagDatabase &ProcessTags() {
  // Constructed on the first call, once even when threads race to it.
  static TagDatabase tags;
  return tags;
}

} // namespace hmi
