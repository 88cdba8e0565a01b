/*
 * Turns list options into commands that run later: Parse checks the text at once and stores the
 * outcome in a closure, which touches the driver only when it is run. The closures share one Lists
 * object, so a read finds the list that an earlier define set up, even if the ListCommands is gone
 * by then. A VarList is made when its id is first used.
 */
#include "host/hmi/list_commands.h"

#include <cstdlib>
#include <map>
#include <vector>

#include "host/hmi/var_list.h"

namespace hmi {

struct ListCommands::Lists {
  std::map<std::uint8_t, std::unique_ptr<VarList>> byId;

  // runtime counts only on the first call for an id; later calls return the list made then.
  VarList &Of(HmiDriver &runtime, std::uint8_t id) {
    std::unique_ptr<VarList> &list = byId[id];
    if (!list)
      list = std::make_unique<VarList>(runtime, id);
    return *list;
  }
};

namespace {

bool ParseListId(const std::string &text, std::uint8_t &id, std::string &error) {
  char *end = nullptr;
  const unsigned long number = std::strtoul(text.c_str(), &end, 0);
  // Base 0 also takes hex and octal, so 0x10 is 16. "-1" wraps to a huge number and fails the
  // range test.
  if (text.empty() || *end != '\0' || number > 255) {
    error = "not a list id (0 to 255): " + text;
    return false;
  }
  id = std::uint8_t(number);
  return true;
}

// "SPEC,SPEC,..." (nothing for an empty list) to the list's items.
bool ParseItems(const std::string &text, std::vector<VarSpec> &items, std::string &error) {
  std::vector<VarSpec> specs;
  for (std::size_t start = 0; start < text.size();) {
    // For the last item min turns npos into the text's end, so start passes the size and the loop
    // ends. One trailing comma adds no item.
    const std::size_t comma = std::min(text.find(',', start), text.size());
    VarSpec spec;
    if (!ParseVarSpec(text.substr(start, comma - start), spec, error))
      return false;
    specs.push_back(spec);
    start = comma + 1;
  }
  return ListItemsOf(specs, items, error);
}

} // namespace

ListCommands::ListCommands() : lists_(std::make_shared<Lists>()) {}

bool ListCommands::Parse(const std::string &option, const std::string &value, CommandFn &run,
                         std::string &error) {
  std::shared_ptr<Lists> lists = lists_;
  std::uint8_t id = 0;
  if (option == "--list") {
    const std::size_t equals = value.find('=');
    std::vector<VarSpec> items;
    if (equals == std::string::npos) {
      error = "a list needs its variables (ID=SPEC,...): " + value;
    } else if (ParseListId(value.substr(0, equals), id, error) &&
               ParseItems(value.substr(equals + 1), items, error)) {
      run = [lists, id, items](HmiDriver &runtime, unsigned) {
        RequestResult result;
        result.code = lists->Of(runtime, id).Define(items);
        return result;
      };
    }
    // True even after an error: the option was recognised, and a run left empty tells the caller
    // to report it.
    return true;
  }
  if (option == "--read-list" || option == "--check-list") {
    const bool check = option == "--check-list";
    if (ParseListId(value, id, error))
      run = [lists, id, check](HmiDriver &runtime, unsigned timeoutMs) {
        VarList &list = lists->Of(runtime, id);
        return check ? list.Check(timeoutMs) : list.Read(timeoutMs);
      };
    return true;
  }
  return false;
}

} // namespace hmi
