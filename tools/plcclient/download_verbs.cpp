#include "tools/plcclient/download_verbs.h"

#include <utility>

#include "tools/plcclient/byte_sum.h"

namespace plcclient {
namespace {

constexpr std::size_t kImageHeader = 0x28;
// The request head a download of layout 100 carries before its image.
constexpr std::size_t kRequestHead = 6;
constexpr std::uint8_t kConfigDownload = 45;

std::uint8_t CodeOf(const std::string &verb, int layout) {
  if (verb == "online-change")
    return 34;
  return layout == 100 ? 100 : 128;
}

} // namespace

bool DownloadRequest(const std::string &verb, std::vector<std::uint8_t> file, int layout,
                     std::vector<std::uint8_t> &request, std::string &error) {
  request.clear();
  if (verb == "commit") {
    const std::uint32_t sum = ByteSum(file.data(), file.size());
    request = {65, 0};
    for (int i = 0; i < 4; ++i)
      request.push_back(static_cast<std::uint8_t>(sum >> (8 * i)));
    return true;
  }
  if (verb == "io-config") {
    // The configuration download: the service code, then the record.
    request = {kConfigDownload};
    request.insert(request.end(), file.begin(), file.end());
    return true;
  }
  if (verb != "download" && verb != "online-change") {
    error = "unknown verb " + verb;
    return false;
  }
  if (layout != 100 && layout != 128) {
    error = "the layout is 100 or 128";
    return false;
  }
  if (file.size() < kImageHeader) {
    error = "the image is shorter than its header";
    return false;
  }
  const std::uint8_t code = CodeOf(verb, layout);
  if (layout == 100) {
    // The service code and a head the panel skips, then the image.
    request.assign(kRequestHead, 0);
    request[0] = code;
    request.insert(request.end(), file.begin(), file.end());
  } else {
    // The panel takes the request as the image itself: the service code
    // stands in the image's first byte, which the image does not use.
    request = std::move(file);
    request[0] = code;
  }
  return true;
}

bool DownloadAnswer(const std::vector<std::uint8_t> &answer, std::string &text) {
  if (answer.size() < 2) {
    text = "short answer";
    return false;
  }
  const unsigned status = answer[0] | answer[1] << 8;
  text = "status " + std::to_string(status);
  std::vector<std::string> names;
  std::string name;
  for (std::size_t at = 2; at < answer.size(); ++at) {
    if (answer[at] == 0) {
      names.push_back(name);
      name.clear();
    } else {
      name += static_cast<char>(answer[at]);
    }
  }
  for (const std::string &n : names)
    text += "\nunbound " + n;
  return status == 0 && names.empty();
}

} // namespace plcclient
