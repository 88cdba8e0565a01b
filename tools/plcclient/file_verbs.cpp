/*
 * Moves whole files between the local disk and the panel, and asks the panel for its details of
 * one file, over a LinkClient that is already open. FileVerbRun checks the number of arguments,
 * then hands over to Put or Get, or carries out info itself. Put and Get send one request at a
 * time and look at its answer before the next; a failed link or a nonzero status ends the run.
 * Failures are printed to stderr, and the returned number serves as the exit status.
 */
#include "tools/plcclient/file_verbs.h"

#include <cstdio>
#include <fstream>

#include "tools/plcclient/file_bytes.h"
#include "tools/plcclient/le_bytes.h"

namespace plcclient {

namespace {

constexpr std::uint8_t kWriteStart = 47;
constexpr std::uint8_t kWriteContinue = 48;
constexpr std::uint8_t kReadStart = 49;
constexpr std::uint8_t kReadContinue = 50;
constexpr std::uint8_t kInfo = 52;
// A u16 status and five u32 values: 2 + 5 * 4 = 22 bytes.
constexpr std::size_t kInfoSize = 22;
// Status, more flag and data count, each a u16, stand before the data of a read answer.
constexpr std::size_t kReadHead = 6;

int Fail(const std::string &why) {
  std::fprintf(stderr, "plcclient: %s\n", why.c_str());
  return 1;
}

int Put(LinkClient &client, const std::string &local, const std::string &remote,
        std::size_t piece) {
  std::vector<std::uint8_t> bytes;
  if (!ReadFileBytes(local, bytes))
    return Fail("cannot read the file " + local);
  std::vector<std::uint8_t> answer;
  for (const auto &request : PutRequests(remote, bytes, piece)) {
    if (!client.Request(request, answer))
      return Fail(client.Error());
    // An answer too short to hold a status counts as a failure too and is reported as status 0.
    if (answer.size() < 2 || Get16(answer.data()) != 0)
      return Fail("put: status " + std::to_string(answer.size() < 2 ? 0 : Get16(answer.data())));
  }
  std::printf("put %zu bytes\n", bytes.size());
  return 0;
}

int Get(LinkClient &client, const std::string &remote, const std::string &local) {
  std::vector<std::uint8_t> bytes, answer;
  std::vector<std::uint8_t> request = NamedFileRequest(kReadStart, remote);
  for (;;) {
    if (!client.Request(request, answer))
      return Fail(client.Error());
    if (answer.size() < 2 || Get16(answer.data()) != 0)
      return Fail("get: status " + std::to_string(answer.size() < 2 ? 0 : Get16(answer.data())));
    // The count must match the rest of the answer exactly: a count of 100 needs 106 bytes. The
    // first test has to come first, because the second reads answer[4] and answer[5].
    if (answer.size() < kReadHead || answer.size() != kReadHead + Get16(&answer[4]))
      return Fail("get: malformed answer");
    bytes.insert(bytes.end(), answer.begin() + kReadHead, answer.end());
    if (Get16(&answer[2]) == 0)
      break;
    // The follow-up is the code alone; it carries neither the name nor a position.
    request = {kReadContinue};
  }
  // The local file is opened only once the last piece is in, so a get that fails on the link
  // leaves an existing file as it was.
  std::ofstream out(local, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out)
    return Fail("cannot write the file " + local);
  std::printf("got %zu bytes\n", bytes.size());
  return 0;
}

} // namespace

bool IsFileVerb(const std::string &verb) {
  return verb == "put" || verb == "get" || verb == "info";
}

std::vector<std::vector<std::uint8_t>>
PutRequests(const std::string &remote, const std::vector<std::uint8_t> &bytes, std::size_t piece) {
  std::vector<std::vector<std::uint8_t>> requests;
  std::size_t at = 0;
  // The body runs at least once, so an empty file still gives one start request with a count of 0.
  // With 10000 bytes and a piece of 4096 the counts are 4096, 4096 and 1808, and the more flags 1,
  // 1 and 0. The count field is a u16, so piece must lie between 1 and 65535.
  do {
    const std::size_t count = std::min(piece, bytes.size() - at);
    const bool more = at + count < bytes.size();
    std::vector<std::uint8_t> r;
    r.push_back(requests.empty() ? kWriteStart : kWriteContinue);
    r.push_back(more ? 1 : 0);
    Put16(r, static_cast<std::uint32_t>(count));
    if (requests.empty()) {
      // The name length includes the closing zero byte, and only the start request carries the
      // name.
      Put16(r, static_cast<std::uint32_t>(remote.size() + 1));
      r.insert(r.end(), remote.begin(), remote.end());
      r.push_back(0);
    }
    r.insert(r.end(), bytes.begin() + static_cast<long>(at),
             bytes.begin() + static_cast<long>(at + count));
    requests.push_back(std::move(r));
    at += count;
  } while (at < bytes.size());
  return requests;
}

std::vector<std::uint8_t> NamedFileRequest(std::uint8_t code, const std::string &remote) {
  std::vector<std::uint8_t> r{code, 0, 0, 0};
  r.insert(r.end(), remote.begin(), remote.end());
  r.push_back(0);
  return r;
}

bool InfoAnswerText(const std::vector<std::uint8_t> &answer, std::string &text) {
  // The exact size is checked before the fixed offsets below are read; the last field ends at byte
  // 22.
  if (answer.size() != kInfoSize) {
    text = "malformed answer";
    return false;
  }
  const std::uint16_t status = Get16(answer.data());
  // The text is filled in for a nonzero status as well, so that the caller can print it as the
  // error.
  text = "status " + std::to_string(status) + " size " + std::to_string(Get32(&answer[2])) +
         " sum " + std::to_string(Get32(&answer[6])) + " created " +
         std::to_string(Get32(&answer[10])) + " accessed " + std::to_string(Get32(&answer[14])) +
         " written " + std::to_string(Get32(&answer[18]));
  return status == 0;
}

int FileVerbRun(LinkClient &client, const std::string &verb,
                const std::vector<std::string> &arguments, std::size_t piece) {
  const std::size_t wanted = verb == "info" ? 1 : 2;
  // The comma drops the 1 that Fail returns: a wrong number of arguments gives exit status 2,
  // other failures give 1.
  if (arguments.size() != wanted)
    return Fail(verb + (wanted == 1 ? " wants REMOTE" : " wants two file names")), 2;
  if (verb == "put")
    return Put(client, arguments[0], arguments[1], piece);
  if (verb == "get")
    return Get(client, arguments[0], arguments[1]);
  std::vector<std::uint8_t> answer;
  if (!client.Request(NamedFileRequest(kInfo, arguments[0]), answer))
    return Fail(client.Error());
  std::string text;
  const bool ok = InfoAnswerText(answer, text);
  std::fprintf(ok ? stdout : stderr, "%s%s\n", ok ? "" : "plcclient: ", text.c_str());
  return ok ? 0 : 1;
}

} // namespace plcclient
