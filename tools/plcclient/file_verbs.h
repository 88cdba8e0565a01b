#pragma once
// The file verbs of plcclient: put (47, then 48 for every further piece),
// get (49, then 50 while more follows) and info (52), written from the wire
// format.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/plcclient/link_client.h"

namespace plcclient {

// Pieces of a put: the bytes a request carries of the file.
constexpr std::size_t kPutPiece = 4096;

bool IsFileVerb(const std::string &verb);
// The requests that write `bytes` as the panel's file `remote`.
std::vector<std::vector<std::uint8_t>> PutRequests(const std::string &remote,
                                                   const std::vector<std::uint8_t> &bytes,
                                                   std::size_t piece = kPutPiece);
// Service 49 (read start) or 52 (information) for the file `remote`.
std::vector<std::uint8_t> NamedFileRequest(std::uint8_t code, const std::string &remote);
// The information answer as text: "status S size N sum S created T
// accessed T written T"; false when it is not 22 bytes or its status is
// not 0.
bool InfoAnswerText(const std::vector<std::uint8_t> &answer, std::string &text);

// Runs put LOCAL REMOTE (in pieces of `piece` bytes), get REMOTE LOCAL or
// info REMOTE on an open link; the exit status of the program.
int FileVerbRun(LinkClient &client, const std::string &verb,
                const std::vector<std::string> &arguments, std::size_t piece = kPutPiece);

} // namespace plcclient
